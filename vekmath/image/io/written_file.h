// The file a writer makes or rewrites, by path or through a descriptor the caller keeps, and the two ways a single
// field goes into the frame such a file holds: rewritten in place, or merged into the frame read whole. Each rule is
// kept here once for every format.
#pragma once

#include <cstdio>

#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/image_file_records.h"

namespace vek_io {

// The file a writer makes or rewrites: the one at a path, or the file of a descriptor the caller keeps, read and
// written through copies of it (the path then only names it in messages). Both are written alike: a field keeps
// the frame's other field in either. Without a path or a descriptor, a writer is only asked whether it takes the
// image.
struct WrittenFile {
    const char* path = nullptr;
    int fd = -1;
    bool by_descriptor = false;

    static WrittenFile at_path(const char* path) { return {path, -1, false}; }
    static WrittenFile of_descriptor(int fd, const char* name) { return {name, fd, true}; }
    bool query() const { return !by_descriptor && !path; }
    const char* name() const { return path ? path : ""; }
};

// The file as it is, to read from its first byte (what a field is written into); null when it cannot be read.
FILE* open_present(const WrittenFile& target);
// The image a stream reader reads from the file as it is, with the read control's defaults; null when there is none.
Vek_Image* read_present(const WrittenFile& target, StreamReader reader);

// A field is written into the frame its file holds, which is read first: through a descriptor open for writing only
// it could not be, and the other field would be lost. False, with the refusal in words registered under `name`
// (VEK_ERR_ILLEGAL_ARGUMENT, or VEK_ERR_OPEN_FILE for no descriptor), before anything is written.
bool field_file_readable(const WrittenFile& target, const char* name, const char* module);

// The writer of a format without fields in place: query mode without a file, else emptied, written, closed.
int write_file_new(const WrittenFile& target, StreamWriter writer, Vek_Image* image,
                   const Vek_ImageWriteControl* control, const char* name, const char* module);
// The same for a format that can write a field into an existing file: `matches` tells, from the file as it is,
// whether it is a file of exactly this frame whose rows can be rewritten in place.
int write_file_field(const WrittenFile& target, StreamWriter writer, Vek_Image* image,
                     const Vek_ImageWriteControl* control,
                     bool (*matches)(FILE*, const Vek_Image*, const Vek_ImageWriteControl*), const char* name,
                     const char* module);

// What a merging writer does with a field when the file holds no frame of the field's width, height, format and
// type (none at all, another picture, or bytes of no picture).
enum class WithoutFrame {
    field_alone, // the field is written as a new frame, its other field zero
    refused,     // nothing is written: VEK_ERR_INCOMPATIBLE
};

// A format whose writer merges a field into the frame its file holds: the frame read whole, the field merged into
// it, the frame written whole again.
struct FieldMerge {
    // The frame the file holds, read with the read control's defaults; null when none reads.
    Vek_Image* (*read_frame)(const WrittenFile&);
    // Writes an image to the file, emptied first, as the format's writer by path or descriptor does (a field as a new
    // frame, its other field zero); failures registered under `name`.
    int (*write_image)(const WrittenFile&, Vek_Image*, const Vek_ImageWriteControl*, const char* name);
    WithoutFrame without_frame;
};

// Writes the field `field` (control->single_field set; never a query) into the frame the file holds. The merged
// frame is written with the caller's settings and its write's verdict is the call's: a merged write that fails fails
// the call, and the field is never written alone after it. A file that holds no frame of the field's size gets what
// `merge.without_frame` says; what the failed read of such a file registered is no error of the write's.
int write_field_merged(const WrittenFile& target, Vek_Image* field, const Vek_ImageWriteControl* control,
                       const FieldMerge& merge, const char* name, const char* module);
// The writer of a merging format by path or descriptor: a field merged as above, anything else (a whole frame, a
// query without a file) written by `merge.write_image`.
int write_merging(const WrittenFile& target, Vek_Image* image, const Vek_ImageWriteControl* control,
                  const FieldMerge& merge, const char* name, const char* module);

} // namespace vek_io
