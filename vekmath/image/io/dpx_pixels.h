// DPX pixel rows, shared by the DPX and Cineon files: the row layout of each bit size and image format, and
// one reader and one writer per bit size (1, 8, 10, 12, 16 and 32-bit float).
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/image/image_defs.h"
#include "vekmath/image/io/image_file_records.h"
#include "vekmath/image/io/image_kinds.h"

// data_offset + rows x (data bytes + end-of-line padding), with the padding through `row_padding` when given;
// 0xFFFFFFFF when the combination has no layout or the size does not fit 32 bits.
uint32_t ui32GetDPXFileSize(uint32_t data_offset, uint32_t image_format, uint32_t bit_size, uint32_t packing,
                            uint32_t rows, uint32_t width, uint32_t* row_padding);

// Whether the row reader of `bit_size`-bit samples takes a file's rows, judged as that reader judges them first
// (element type, packing, an even frame for a field, the image format, a 10-bit RGBA row padding), a refusal
// registered under the reader's name with its verdict; `file_kind` names the file in the refusal's words. A file
// reader asks it before it moves to the pixel data, so that a cut file of a kind not taken is refused for its kind
// whether the move is a seek or a read (a pipe).
bool dpx_rows_readable(uint32_t bit_size, uint32_t image_format, uint32_t type, uint32_t width, uint32_t file_rows,
                       int single_field, uint32_t eol_padding, int packing, const char* file_kind);

// Moves the stream to the pixel data, `data_offset` bytes past the read's first byte, which stands at `start` in it
// (-1 where the stream cannot tell it), `header_bytes` past it having been read: an offset among those bytes is a
// damaged file, one the file does not reach a truncated one, each registered under `name` (the truncated file
// with `cut_message`), whether the move is a seek or a read (a pipe).
bool dpx_move_to_rows(FILE* file, long start, uint32_t header_bytes, uint32_t data_offset, const char* name,
                      const char* module, const char* cut_message);

namespace vek_dpx {

// The layout a DPX or Cineon write gives an image: bit size, packing, the rows the file holds (a field's frame has
// twice the field's), their end-of-line padding, and the file's size in 64 bits, so that a size past the header's
// 32-bit field is seen, not wrapped. `has_layout` is false where the bit size, packing and format have none.
struct WriteLayout {
    uint8_t bit_size;
    uint32_t packing, row_padding, file_rows;
    uint64_t file_size;
    bool has_layout;
    // The size as the header's 32-bit field holds it: 0xFFFFFFFF without a layout.
    uint32_t header_size() const { return has_layout ? uint32_t(file_size) : 0xFFFFFFFFu; }
    // Whether the header's field holds the size. A file without a layout is refused elsewhere; a field's frame
    // taller than the 32-bit row count has no size and never fits.
    bool size_fits() const { return file_size < 0xFFFFFFFFu; }
};

WriteLayout write_layout(const Vek_Image* image, const Vek_ImageWriteControl* control, uint8_t bit_size,
                         uint32_t packing, uint32_t data_offset);

// The bit size a DPX or Cineon write gives an image: the size `asked` (0: none) where it suits the element type (8
// for unsigned 8-bit; a size of `sixteen_bit_sizes`, a set of bits 1 << size, for unsigned 16-bit; 32 for float;
// any other size as asked), else the type's own (8, 16 or 32, and 1 for one-bit where `one_bit` is set). 255 for
// another type or no image, registered under `name` in the words of a `file_kind` file's refusal of a kind not
// among `taken`.
uint8_t written_bit_size(const Vek_Image* image, uint32_t asked, uint32_t sixteen_bit_sizes, bool one_bit,
                         const char* name, const char* module, const char* file_kind, vek_io::TakenKinds taken);

} // namespace vek_dpx

// Readers: the file at the first pixel row; the paddings as the header gives them. The image is re-shaped, or
// formed when null. Return the image, or null (a new image is released again).
#define VEK_DPX_READER_ARGUMENTS                                                                             \
    FILE *file, uint32_t eol_padding, uint32_t eoi_padding, uint32_t image_format, uint32_t type,            \
        uint32_t width, uint32_t file_rows, Vek_Image *image, int flip, int single_field, int upper_field,   \
        int whole_image
Vek_Image* pgiRead1BitDPXImageData(VEK_DPX_READER_ARGUMENTS);
Vek_Image* pgiRead8BitDPXImageData(VEK_DPX_READER_ARGUMENTS);
// `file_kind` names the file in a refusal's words: the Cineon reader reads its 10-bit rows here too.
Vek_Image* pgiRead10BitDPXImageData(VEK_DPX_READER_ARGUMENTS, int swap, int packing, const char* file_kind = "DPX");
Vek_Image* pgiRead12BitDPXImageData(VEK_DPX_READER_ARGUMENTS, int swap, int packing);
Vek_Image* pgiRead16BitDPXImageData(VEK_DPX_READER_ARGUMENTS, int swap);
Vek_Image* pgiRead32BitFloatDPXImageData(VEK_DPX_READER_ARGUMENTS, int swap);
#undef VEK_DPX_READER_ARGUMENTS

// Writers: the file (null: the rows are only walked), `new_file` 0 when one field of an existing file of the
// same layout is updated (the other field's rows are passed over), the row padding of the layout.
#define VEK_DPX_WRITER_ARGUMENTS                                                                               \
    FILE *file, const Vek_Image *image, int new_file, uint32_t row_padding, int flip, int single_field,       \
        int upper_field, int whole_image
int pgiWrite1BitDPXImageData(VEK_DPX_WRITER_ARGUMENTS);
int pgiWrite8BitDPXImageData(VEK_DPX_WRITER_ARGUMENTS);
int pgiWrite10BitDPXImageData(VEK_DPX_WRITER_ARGUMENTS, int reverse, int packing);
int pgiWrite12BitDPXImageData(VEK_DPX_WRITER_ARGUMENTS, int reverse, int packing);
int pgiWrite16BitDPXImageData(VEK_DPX_WRITER_ARGUMENTS, int reverse);
int pgiWrite32BitFloatDPXImageData(VEK_DPX_WRITER_ARGUMENTS, int reverse);
#undef VEK_DPX_WRITER_ARGUMENTS
