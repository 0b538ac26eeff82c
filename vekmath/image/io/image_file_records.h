// The records of the image file layer: file formats, per-file settings, read and write controls and what a read
// reports. The per-format readers and writers take them; the front door (image_io.h) dispatches to those.
#pragma once

#include <cstdint>
#include <type_traits>

#include "vekmath/image/image_defs.h"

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
