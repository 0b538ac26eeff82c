// The front door of the image file layer: the records (file formats, the read and write controls, the per-file
// settings record shared by readers, writers and clip descriptions), their defaults and the byte-order routines,
// which it includes, detection by content and name, and dispatch to the per-format readers and writers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/image/image_defs.h"
#include "vekmath/image/io/image_file_byte_order.h"
#include "vekmath/image/io/image_file_controls.h"
#include "vekmath/image/io/image_file_records.h"

#include "vekmath/common/vek_types.h"

// Format properties; codes outside the table register VEK_ERR_ILLEGAL_FILE_FORMAT.
const char* vek_image_file_format_string(uint32_t file_format);
int vek_image_file_format_compressed(uint32_t file_format);
int vek_image_file_format_supports_fields(uint32_t file_format);
// Whether the file format's writer takes an image of this format and type with these settings (may be null).
int vek_image_format_type_supported(uint32_t file_format, uint32_t image_format, uint32_t type,
                                    const Vek_ImageFileHeader* header);

// Detection from the first bytes or from a file name. The first bytes are read only as far as the magic numbers need
// (2 for netpbm, 3 for JPEG, 4 for TIFF, DPX, Cineon and SGI, 8 for PNG), and a Targa file's 18-byte header only when
// no magic number matched, so that a pipe whose writer keeps it open is detected from what it was sent. A format
// detected is one the library reads: the kinds of a format that its magic test leaves out (plain-text netpbm, P1 to
// P3; colour-mapped, grey, and 15 and 16-bit Targa files) are VEK_UNKNOWN_FORMAT, and a read left to detection
// refuses them as it refuses a file of no known format, its verdict in the words of the reader that knows the kind.
// The bytes go back to the stream, which then stands where it stood: by a seek, or where the stream cannot seek (a
// pipe), pushed back in front of what it holds (glibc keeps them; a stream made over a descriptor, as
// vek_image_detect_file_format_fd makes one, takes them with it when it is closed). The reads below, given
// VEK_UNKNOWN_FORMAT, detect so and have the format's reader read the caller's stream itself, as it would with the
// format named, at the same speed. Detection begins the read verdict as every read does: no earlier read's verdict
// stands after it. A read that fails during detection (a folder, a non-blocking pipe with nothing in it yet) registers
// VEK_ERR_READ with the system's words for its errno (and the errno as the number), and leaves the read verdict empty:
// the file could not be read, which says nothing of its kind. Otherwise detection alone registers nothing, also for a
// path that cannot be opened; by descriptor, one that cannot be copied is registered as a read by descriptor has it.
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
// A path detection opens is the path the reader reads, TIFF's included: the file is opened once.
int vek_image_check_frame_bounds(const char* path, uint32_t file_format, const Vek_ImageReadControl* control);
// A write to a caller's stream, here or by a format's own stream writer, flushes the stream before it returns: 1
// once every byte has reached the stream's file. The stream's error flag is the caller's and judges no write.
int vek_image_write_stream(FILE* file, uint32_t file_format, Vek_Image* image, int new_file,
                           const Vek_ImageWriteControl* control);
int vek_image_write(const char* path, uint32_t file_format, Vek_Image* image, const Vek_ImageWriteControl* control);

// The same through an open descriptor the caller keeps, so that a file opened once is read or written as that
// file whatever its name comes to lead to: every format, TIFF among them (libtiff is given a copy of the
// descriptor), the others through a stream over a copy. `name` stands for the path in messages. Reads start at
// the file's first byte; a read or write moves the descriptor's offset, shared with every copy of it, so one
// descriptor serves one call at a time. A write does to the file what the same write by path does: a frame replaces
// what the file held (a regular file is emptied first), and a single field is written into the frame the file holds,
// in place or merged, where a write by path would. What the descriptor cannot serve is refused
// (VEK_ERR_ILLEGAL_ARGUMENT, in words) before anything is written: any write through one open for reading only; a
// field, whose frame is read through the descriptor, through one open for writing only or one that cannot give the
// frame back (a pipe, FIFO or socket); and through one open for appending, a write that puts bytes before the end of
// the file (a TIFF file, a field rewritten in place). Detection by descriptor reads a pipe through a stream of its
// own, whose buffer takes up to 4,096 bytes from it: a read by descriptor after it starts past them. On a pipe, detect
// and read through one stream, or leave detection to the read.
// A read whose descriptor cannot be copied (no number to spare, its file's offset cannot be set to the start) or is
// none registers VEK_ERR_OPEN_FILE with the name and the system's words for the errno, the errno as its number, and
// gives no verdict on the file.
Vek_ImageFileFormat vek_image_detect_file_format_fd(int fd);
Vek_Image* vek_image_read_fd(int fd, const char* name, uint32_t file_format, Vek_Image* image,
                             const Vek_ImageReadControl* control, Vek_ImageHeaderInfo* info);
int vek_image_check_frame_bounds_fd(int fd, const char* name, uint32_t file_format,
                                    const Vek_ImageReadControl* control);

// A header-only read and the bounds check in one pass over the descriptor's file, for a host that reads a header and
// then makes frame-sized buffers of its own: detection (VEK_UNKNOWN_FORMAT), the header-only read with `control` (its
// header_only word taken as set) and vek_image_check_frame_bounds_fd, the descriptor copied once. The errors and
// verdict are those of the first of them to refuse the file. `info` (may be null) gets what the header-only read
// reports, and its file_format the format from detection on, also where the header is then refused.
enum Vek_HeaderAndBounds : int32_t {
    VEK_HEADER_REFUSED = 0, // no format detected, or the header-only read is refused
    VEK_BOUNDS_REFUSED = 1, // the header-only read succeeds; the read refuses the file before it forms the frame
    VEK_BOUNDS_PASSED = 2,  // the header-only read succeeds and the read would go on to form the frame
};
Vek_HeaderAndBounds vek_image_read_header_and_bounds_fd(int fd, const char* name, uint32_t file_format,
                                                        const Vek_ImageReadControl* control,
                                                        Vek_ImageHeaderInfo* info);
int vek_image_write_fd(int fd, const char* name, uint32_t file_format, Vek_Image* image,
                       const Vek_ImageWriteControl* control);
