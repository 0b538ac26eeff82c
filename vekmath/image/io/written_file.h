// The file a writer makes or rewrites, by path or through a descriptor the caller keeps, and the rules every format's
// writer keeps with it: the image judged before the file is touched, what the file must allow the write, and the two
// ways a single field goes into the frame the file holds (rewritten in place, or merged into the frame read whole).
// Each rule is kept here once for every format.
#pragma once

#include <cstdio>

#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/image_file_records.h"

namespace vek_io {

class MemoryFile;

// The file a writer makes or rewrites: the one at a path, or the file of a descriptor the caller keeps, read and
// written through copies of it (the path then only names it in messages). A path is opened once, after the image is
// judged, and written through that descriptor as a caller's is: a field keeps the frame's other field in either.
// Without a path or a descriptor, a writer is only asked whether it takes the image. A merged frame is made in memory
// first (reserved_rewrite.h): its writer is given the memory as its file.
struct WrittenFile {
    const char* path = nullptr;
    int fd = -1;
    bool by_descriptor = false;
    MemoryFile* memory = nullptr;

    static WrittenFile at_path(const char* path) { return {path, -1, false}; }
    static WrittenFile of_descriptor(int fd, const char* name) { return {name, fd, true}; }
    static WrittenFile in_memory(MemoryFile* memory, const char* name) { return {name, -1, true, memory}; }
    bool query() const { return !by_descriptor && !path; }
    const char* name() const { return path ? path : ""; }
};

// The file of a descriptor as it is, to read from its first byte (what a field is written into); null when it
// cannot be read (or is named by a path alone, which the write has not opened: an absent file).
FILE* open_present(const WrittenFile& target);
// The image a stream reader reads from the file as it is, with the read control's defaults; null when there is none.
// Read into `into` where one is given (reshaped as the frame needs), which stays the caller's where the read fails.
Vek_Image* read_present(const WrittenFile& target, StreamReader reader, Vek_Image* into = nullptr);

// What a write does with its file besides putting bytes in it from the first on, in order.
enum FileUse : unsigned {
    kWritesInOrder = 0,
    kReadsFrame = 1u,     // reads the frame the file holds first (a field)
    kPlacesAnywhere = 2u, // puts bytes anywhere but at the end (TIFF's header, every field: the file rewritten)
};

// Whether the file allows a write of these uses, asked before anything is written. A descriptor must be open for
// writing; to read the frame through it, open for reading too and able to seek (a pipe, FIFO or socket holds no frame
// to read back, and a read there waits for bytes that may never come); to put bytes anywhere but at the end, able to
// seek (a pipe, FIFO, socket or terminal takes bytes only in order) and not open for appending (O_APPEND), where
// every write, pwrite included, lands at the end. A FIFO or socket named by a path is judged by its type, before the
// path is opened (its open would wait for the other end): it allows neither use. False with the refusal in words
// registered under `name` (VEK_ERR_ILLEGAL_ARGUMENT, or VEK_ERR_OPEN_FILE for a descriptor that is none).
bool file_allows(const WrittenFile& target, unsigned uses, const char* name, const char* module);

// Whether the format takes the image, judged before the file is touched, so that a refused write leaves it as it
// was. The format's own query (its stream writer without a stream) judges; an image with a side of 0, which the
// query does not judge, is rehearsed. A refusal is said in the format's own words: its stream writer refuses the
// image in a stream that takes every byte and keeps none (discarding_stream), also where it refuses after its
// header. An image of non-zero size without pixels is refused (VEK_ERR_EMPTY_IMAGE).
// With a null `name` only the query is asked, as it stands.
bool format_takes(StreamWriter writer, Vek_Image* image, const Vek_ImageWriteControl* control, const char* name,
                  const char* module);
// Writes an image the format took to the file, emptied as its first bytes go out (emptying_stream): the stream
// written, flushed and closed. A writer that fails before then leaves the file as it was.
int write_emptied(const WrittenFile& target, StreamWriter writer, Vek_Image* image,
                  const Vek_ImageWriteControl* control, const char* name, const char* module);

// The writer of a format without fields in place: query mode without a file; else judged, emptied, written, closed.
// A field (PBM, PGM and PPM hold none: the image replaces the frame) into a regular file, and any write into one
// while a file size limit stands or into a sealed memfd, is made in memory first and put into the file once its
// room is sure (reserved_rewrite.h), so that it never passes the limit or a seal nor leaves a part of an image on a
// full disk.
int write_file_new(const WrittenFile& target, StreamWriter writer, Vek_Image* image,
                   const Vek_ImageWriteControl* control, const char* name, const char* module);

// A format whose writer rewrites a field's rows in place in the frame its file holds.
struct FieldInPlace {
    StreamReader reader; // reads the header of the frame the file holds
    StreamWriter writer;
    // Whether the file, from its first byte, is one of exactly the frame this write makes, whose rows can be
    // rewritten in place.
    bool (*matches)(FILE*, const Vek_Image*, const Vek_ImageWriteControl*);
};
// The writer of such a format: a field rewritten in place into a file that matches; into a frame of its size that
// does not (a frame another program wrote, whose rows are stored otherwise, or one with bytes after it), merged as
// write_merging merges, the file written whole in this write's layout; a new frame, the other field zero, into a file
// that holds no frame of the field's size; refused (VEK_ERR_OPEN_FILE, the errno in the write verdict) for a file
// holding bytes that could not be looked into (no descriptor to spare for the look's copy). The look registers
// nothing and leaves the thread's read verdict and notes as it found them. A rewrite in place that would reach past
// the file size limit is refused before its first byte, the limit named. Anything else is written as
// write_file_new does.
int write_file_field(const WrittenFile& target, const FieldInPlace& format, Vek_Image* image,
                     const Vek_ImageWriteControl* control, const char* name, const char* module);

// What a merging writer does with a field when the file holds no frame of the field's width and height (none at
// all, another picture, or bytes of no picture).
enum class WithoutFrame {
    field_alone, // the field is written as a new frame, its other field zero
    refused,     // nothing is written: VEK_ERR_INCOMPATIBLE
};

// A format whose writer merges a field into the frame its file holds: the frame read whole, the field merged into
// it, the frame written whole again.
struct FieldMerge {
    // Whether the format takes the image, as format_takes judges (a null `name`: the query alone).
    bool (*takes)(Vek_Image*, const Vek_ImageWriteControl*, const char* name, const char* module);
    // The frame the file's descriptor holds, read with the read control's defaults; null when none reads.
    // Into `into` where one is given, as read_present reads.
    Vek_Image* (*read_frame)(const WrittenFile&, Vek_Image* into);
    // Writes an image the format took to the file, emptied first (a field as a new frame, its other field zero);
    // failures registered under `name`.
    int (*write_image)(const WrittenFile&, Vek_Image*, const Vek_ImageWriteControl*, const char* name,
                       const char* module);
    WithoutFrame without_frame;
    bool places_anywhere; // its frames are written with bytes put before their end (kPlacesAnywhere)
};

// The merge of a format read and written through its stream reader and writer.
template <StreamReader reader, StreamWriter writer>
constexpr FieldMerge stream_field_merge(WithoutFrame without_frame) {
    return {[](Vek_Image* image, const Vek_ImageWriteControl* control, const char* name, const char* module) {
                return format_takes(writer, image, control, name, module);
            },
            [](const WrittenFile& target, Vek_Image* into) { return read_present(target, reader, into); },
            [](const WrittenFile& target, Vek_Image* image, const Vek_ImageWriteControl* control, const char* name,
               const char* module) { return write_emptied(target, writer, image, control, name, module); },
            without_frame, false};
}

// The writer of a merging format by path or descriptor. A field (control->single_field set) goes into the frame of its
// size the file holds, read first; the merged frame is written with the caller's settings and its write's verdict is
// the call's, and the field is never written alone after it failed. A frame of the field's size that does not read
// whole (its read failed, or reported damage) or is of another pixel format or element type is no frame to merge: the
// write is refused, in words that say what the read found (a read without the memory it needed is VEK_ERR_NO_MEMORY),
// and the file left as it was, as it is when a file holding bytes could not be read at all (write_file_field). A file
// that holds no frame of the field's size gets what `merge.without_frame` says; the read of the file registers nothing,
// and leaves the thread's read verdict and notes as it found them. Anything else (a whole frame, a query without a
// file) is written by `merge.write_image`, or judged by `merge.takes`. Every field write, merged or rewritten in place,
// holds a write lock on the file (field_write_lock.h) from the look at the frame to the end of the write, and rewrites
// the file from its first byte (a descriptor open for appending is refused). The file, whether it holds bytes or none,
// is rewritten from bytes made in memory once their room is sure (reserved_rewrite.h): a file size limit or a full
// disk leaves it as it was, the reason in words. A whole frame is made in memory so too while a file size limit
// stands.
int write_merging(const WrittenFile& target, Vek_Image* image, const Vek_ImageWriteControl* control,
                  const FieldMerge& merge, const char* name, const char* module);

} // namespace vek_io
