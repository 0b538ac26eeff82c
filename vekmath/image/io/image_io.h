// The front door of the image file layer: file formats, the read and write controls, the per-file settings
// record shared by readers, writers and clip descriptions, detection by content and name, dispatch to the
// per-format readers and writers, and the byte-order routines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "vekmath/image/image_defs.h"

#include "vekmath/common/vek_types.h"

enum Vek_ImageFileFormat : uint32_t {
    VEK_PNG_FORMAT = 0,
    VEK_PBM_FORMAT = 1,
    VEK_PGM_FORMAT = 2,
    VEK_PPM_FORMAT = 3,
    VEK_TIFF_FORMAT = 4,
    VEK_JPEG_FORMAT = 5,
    VEK_DPX_FORMAT = 6,
    VEK_CINEON_FORMAT = 7,
    VEK_SGI_FORMAT = 8,
    VEK_TARGA_FORMAT = 9,
    VEK_UNKNOWN_FORMAT = 10
};

// DPX file-header values that a read reports and a write takes. Text fields that fill their width carry no
// terminating zero.
struct Vek_DPXHeader {
    char version[8];
    uint32_t ditto_key;
    char file_name[100];
    char creation_time[24];
    char creator[100];
    char project[200];
    char rights_statement[200];
    uint32_t encryption_key; // 0xFFFFFFFF: not encrypted
    uint32_t data_sign;
    uint32_t ref_low_data;
    float ref_low_quantity;
    uint32_t ref_high_data;
    float ref_high_quantity;
    uint8_t descriptor;      // as read; the writer derives its own from the image format
    uint32_t transfer;       // 13: not set
    uint32_t colorimetric;   // 11: not set
    uint32_t bit_size;       // 0: chosen from the image type
    uint32_t packing;        // 1: packed end to end; 0: filled words
    uint16_t encoding;
    char description[32];
    uint32_t x_offset;
    uint32_t y_offset;
    float x_centre;
    float y_centre;
    uint32_t x_source_size;
    uint32_t y_source_size;
    char source_file_name[100];
    char source_creation_time[24];
    char input_device_name[32];
    char input_device_serial[32];
    uint16_t border[4];       // XL, XR, YT, YB
    uint32_t aspect_ratio[2]; // horizontal, vertical
    char film_manufacturer_id[2];
    char film_type[2];
    char perf_offset[2];
    char film_prefix[6];
    char film_count[4];
    char film_format[32];
    uint32_t frame_position;
    uint32_t sequence_length;
    uint32_t held_count;
    float frame_rate;
    float shutter_angle;
    char frame_id[32];
    char slate_info[100];
    uint8_t field_number;
    uint8_t video_signal;
    float horizontal_sample_rate;
    float vertical_sample_rate;
    float temporal_sample_rate;
    float time_offset;
    float gamma;
    float black_level;
    float black_gain;
    float break_point;
    float white_level;
    float integration_time;
};

struct Vek_PNGHeader {
    float gamma;
    int32_t compression_level;
};

struct Vek_JPEGHeader {
    int32_t quality; // libjpeg limits it to 1 .. 100
};

struct Vek_CineonHeader {
    uint32_t bit_size;
    uint32_t packing;
};

// Per-file settings. Clip descriptions copy it byte for byte, so it stays plain data without pointers.
struct Vek_ImageFileHeader {
    uint32_t time_code;  // SMPTE time code, two BCD digits each for hours, minutes, seconds, frames
    uint32_t user_bits;  // SMPTE user bits
    int32_t interlaced;
    Vek_PNGHeader png;
    Vek_JPEGHeader jpeg;
    Vek_DPXHeader dpx;
    Vek_CineonHeader cineon;
};

static_assert(std::is_trivially_copyable<Vek_ImageFileHeader>::value &&
                  std::is_standard_layout<Vek_ImageFileHeader>::value,
              "the per-file settings are copied as plain bytes");

// Sets the defaults for an image format and element type (13 and 17 for none); always returns 1.
int vek_image_file_header_init(Vek_ImageFileHeader* header, uint32_t image_format, uint32_t type);

// What a read is asked to do; a null control means all words zero.
struct Vek_ImageReadControl {
    int32_t header_only;
    int32_t flip;
    int32_t single_field;
    int32_t upper_field;
    int32_t whole_image; // with single_field: the field's rows at their frame positions in a full-height image
};

// What a write is asked to do, and the file's settings; a null control means all words zero and defaults.
struct Vek_ImageWriteControl {
    int32_t flip;
    int32_t single_field;
    int32_t upper_field;
    int32_t whole_image;
    int32_t reverse_bytes;
    Vek_ImageFileHeader header;
};

// What a read reports.
struct Vek_ImageHeaderInfo {
    Vek_ImageFileFormat file_format;
    uint32_t width;
    uint32_t height;       // the delivered height: the frame's, or a field's
    uint32_t image_format; // 13: none
    uint32_t type;         // 17: none
    Vek_ImageFileHeader header;
};

// A header-only read returns this in place of an image; it is never an image and never freed.
#define VEK_HEADER_ONLY_RESULT (reinterpret_cast<Vek_Image*>(~uintptr_t(0)))

Vek_ImageReadControl* vek_image_read_control_init(Vek_ImageReadControl* control);
int vek_image_write_control_init(Vek_ImageWriteControl* control, uint32_t file_format, uint32_t image_format,
                                 uint32_t type);

// Format properties; codes outside the table register VEK_ERR_ILLEGAL_FILE_FORMAT.
const char* vek_image_file_format_string(uint32_t file_format);
int vek_image_file_format_compressed(uint32_t file_format);
int vek_image_file_format_supports_fields(uint32_t file_format);
// Whether the file format's writer takes an image of this format and type with these settings (may be null).
int vek_image_format_type_supported(uint32_t file_format, uint32_t image_format, uint32_t type,
                                    const Vek_ImageFileHeader* header);

// Detection from the first 18 bytes (the stream is put back where it was) or from a file name.
Vek_ImageFileFormat vek_image_detect_file_format_stream(FILE* file);
Vek_ImageFileFormat vek_image_detect_file_format(const char* path);
Vek_ImageFileFormat vek_image_file_format_from_name(const char* name);

// Dispatch to the format's reader or writer; VEK_UNKNOWN_FORMAT asks a read to detect the format first.
// A read that succeeds delivers every pixel of the rows it places from the file, or as zero where the file gives
// none (a JPEG strip of a TIFF file narrower than the frame, a run-length row that ends early).
//
// Bounds: a header whose frame the file cannot back is refused before anything is formed, so that a small file
// never costs the memory or time of the frame it claims.
// - Uncompressed pixels (DPX, Cineon, PNM, SGI verbatim, Targa, TIFF strips) beyond the end of the file:
//   VEK_ERR_TRUNCATED_FILE (VEK_ERR_FILE_DATA for SGI and PBM). A TIFF strip must lie within the file and hold
//   its own rows; strips that share one block of data are valid and bounded each on its own.
// - Compressed data with a fixed worst-case expansion, bounded by the bytes that hold it:
//   VEK_ERR_TRUNCATED_FILE. Deflate (PNG, and TIFF strips) gives at most 1,032 bytes a byte; TIFF PackBits 64
//   (a two-byte run of 128); TIFF LZW 3,413 (a code of at least 9 bits stands for at most 3,839 bytes);
//   Huffman-coded JPEG files 64 blocks of one component a byte (each block costs at least a bit; a cut file
//   still reads, padded, up to that), TIFF JPEG strips 16,384 pixels a byte (the same, for components sampled
//   at a quarter); Targa run-length 128 pixels a packet.
// - A frame without pixels whose other side is above 65,536 (a row table of gigabytes for rows of nothing):
//   VEK_ERR_FILE_DATA.
// Unbounded: arithmetic-coded JPEG (far below a bit a block for a flat picture), SGI run-length rows that share
// data (valid files can be built that way), TIFF strips of other compressions (LZMA, Zstandard, WebP and the
// like), old-style JPEG TIFF strips beyond the frame's bound against the whole file, and any file whose length
// cannot be told (a pipe).
//
// A null path or stream asks whether the writer takes the image's format, type and sides, and writes nothing
// (the pixels are not looked at); for sides of 1 or more the answer is what a write would do.
Vek_Image* vek_image_read_stream(FILE* file, uint32_t file_format, Vek_Image* image,
                                 const Vek_ImageReadControl* control, Vek_ImageHeaderInfo* info);
Vek_Image* vek_image_read(const char* path, uint32_t file_format, Vek_Image* image,
                          const Vek_ImageReadControl* control, Vek_ImageHeaderInfo* info);
// Runs a read of the file by path up to the point where its frame would be formed: every bound above and every
// refusal of the header that the read makes with this control (its header_only word is ignored), registering
// the same errors, with nothing formed and no pixel read. 1 when the read would go on to form the frame. A host
// calls it after a header-only read and before it makes frame-sized buffers of its own.
int vek_image_check_frame_bounds(const char* path, uint32_t file_format, const Vek_ImageReadControl* control);
int vek_image_write_stream(FILE* file, uint32_t file_format, Vek_Image* image, int new_file,
                           const Vek_ImageWriteControl* control);
int vek_image_write(const char* path, uint32_t file_format, Vek_Image* image, const Vek_ImageWriteControl* control);

// The same through an open descriptor the caller keeps, so that a file opened once is read or written as that
// file whatever its name comes to lead to: every format, TIFF among them (libtiff is given a copy of the
// descriptor), the others through a stream over a copy. `name` stands for the path in messages. Reads start at
// the file's first byte. A write does to the file what the same write by path does: a frame replaces what the file
// held (a regular file is emptied first), and a single field is written into the frame the file holds, in place or
// merged, where a write by path would (the file is then read through the descriptor, which must allow it).
Vek_ImageFileFormat vek_image_detect_file_format_fd(int fd);
Vek_Image* vek_image_read_fd(int fd, const char* name, uint32_t file_format, Vek_Image* image,
                             const Vek_ImageReadControl* control, Vek_ImageHeaderInfo* info);
int vek_image_check_frame_bounds_fd(int fd, const char* name, uint32_t file_format,
                                    const Vek_ImageReadControl* control);
int vek_image_write_fd(int fd, const char* name, uint32_t file_format, Vek_Image* image,
                       const Vek_ImageWriteControl* control);

// Byte order.
void vek_swap_bytes_ui32_i(uint32_t* value);
void vek_swap_bytes_ui16_i(uint16_t* value);
uint32_t vek_swap_bytes_ui32(uint32_t value);
uint16_t vek_swap_bytes_ui16(uint16_t value);
void vek_swap_bytes_ui16_array(uint16_t* values, int32_t count);
void vek_swap_bytes_ui32_array(uint32_t* values, int32_t count);
