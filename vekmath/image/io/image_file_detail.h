// Machinery the per-format readers and writers share: row placement of frames and fields, forming the image a
// read delivers, checks of the bytes a file still holds, checked writes and the end of every stream write, and the
// path reader around a stream reader (the files writers make are written_file.h's).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/image/io/image_file_records.h"
#include "vekmath/image/io/read_failure.h"

namespace vek_io {

// A block of bytes from the library's allocator, released on every way out. A block that cannot be had
// registers VEK_ERR_NO_MEMORY (the bytes asked for) under the caller's name: no allocation of a reader or writer
// throws past the library's interface.
class ScratchBytes {
public:
    ScratchBytes() = default;
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;
    ~ScratchBytes() { vek_release(data_); }

    // Replaces the block by one of `bytes` bytes, cleared to zero when asked; its old content is not kept.
    // Without memory: VEK_ERR_NO_MEMORY registered with the byte count, false.
    bool allocate(uint64_t bytes, bool zeroed, const char* name, const char* module, int line);
    // The same with nothing registered, for callers that report the failure as their own.
    bool try_allocate(uint64_t bytes, bool zeroed);
    unsigned char* data() const { return data_; }
    uint64_t size() const { return size_; }
    // The block as an array of T: the allocator's blocks are aligned for every type.
    template <class T>
    T* as() const {
        return reinterpret_cast<T*>(data_);
    }

private:
    unsigned char* data_ = nullptr;
    uint64_t size_ = 0;
};

// The control words that place stored rows; `flip` and `upper` may be inverted by formats stored bottom up.
struct RowWords {
    bool flip = false;
    bool single = false;
    bool upper = false;
    bool whole = false;
};

// The words as a control gives them: `whole_image` counts only with a single field.
RowWords row_words(int flip, int single_field, int upper_field, int whole_image);
RowWords read_words(const Vek_ImageReadControl* control);
RowWords write_words(const Vek_ImageWriteControl* control);
// Asked by every reader where its header has passed, right after it reports it: whether a header-only read ends
// there. A FrameBoundsProbe learns from it that the read got that far.
bool header_only(const Vek_ImageReadControl* control);

// The height an image of a frame of `frame_height` rows has: the frame's, or a field's.
inline uint32_t delivered_height(const RowWords& w, uint32_t frame_height) {
    return w.single && !w.whole ? frame_height / 2 : frame_height;
}

// The height of the frame an image of `image_height` rows is written into or read from: twice a field's (one not
// placed into a whole frame), else the image's own; delivered_height's inverse. Worked out here alone, in 64 bits:
// twice a field of 2^31 rows or more is above every format's height field (32 bits at most) and is refused by the
// writer against its own limit, never wrapped to a small height.
inline uint64_t frame_height_of(const RowWords& w, uint32_t image_height) {
    return w.single && !w.whole ? uint64_t(image_height) * 2 : image_height;
}

// The image row that stored row i of a frame of `frame_height` rows goes to (or comes from, for a writer), or
// -1 when the row belongs to the other field.
int64_t placed_row(const RowWords& w, uint32_t frame_height, uint32_t i);

// Fills a given header information record with what a read delivers.
void report(Vek_ImageHeaderInfo* info, Vek_ImageFileFormat file_format, uint32_t width, uint32_t height,
            uint32_t image_format, uint32_t type);

// An image of non-zero size without pixels cannot be written: VEK_ERR_EMPTY_IMAGE under `name`.
bool refuse_without_pixels(const Vek_Image* image, const char* name, const char* module, int line);

// Whether the stream is seekable and holds fewer than `bytes` bytes from its current position (a position past
// the end holds none). Also true where the file could not be measured because a tell or seek failed: that failure
// is then noted as the read's (read_failure.h), so that the reader's refusal (raise_refusal, refuse_ended) is a read
// error with the system's words and no verdict. A stream that cannot seek (a pipe) is not shorter: its reads find out.
bool stream_shorter_than(FILE* file, uint64_t bytes);

// a * b, or UINT64_MAX when the product does not fit: a byte count no file holds.
inline uint64_t saturated_product(uint64_t a, uint64_t b) {
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

// Whether a read places a stored row on every row of the image it delivers (all but a field into a whole frame).
inline bool places_every_row(const RowWords& w) { return !(w.single && w.whole); }

// A frame without pixels still costs a row pointer a row and a pass over its rows: one side zero and the other
// above this is no picture, only a header that would cost what its file does not hold.
constexpr uint32_t kLargestEmptySide = uint32_t(1) << 16;

// The image a reader fills: a new one, freed again unless the read succeeds, or the caller's, re-shaped.
// The read writes every byte of every row it places, zero where the file gives nothing, so no row is cleared
// before it is read into.
class ReadTarget {
public:
    // Forms or re-shapes to (format, type, height, width) at the minimum stride with pixels of its own; `words`
    // are the placement the read uses. A frame without pixels whose other side is longer than kLargestEmptySide
    // is refused (VEK_ERR_FILE_DATA). Every reader calls it once its header has passed every bound against the
    // file: under a FrameBoundsProbe it forms nothing and leaves the read there (see below).
    bool shape(Vek_Image* given, uint32_t format, uint32_t type, uint32_t height, uint32_t width,
               const RowWords& words);
    Vek_Image* image() const { return image_; }
    // The read succeeded: the rows of the other field of a whole frame are cleared in a new image and in a given
    // one whose shape changed; a given image of the same shape keeps them (a frame read one field at a time).
    Vek_Image* keep();
    ~ReadTarget();

private:
    Vek_Image* image_ = nullptr;
    bool formed_ = false;
    bool clears_other_field_ = false;
    RowWords words_;
};

// While one lives on a thread, a read on that thread stops where its frame would be formed: ReadTarget::shape
// throws FrameBoundsPassed, which vek_image_check_frame_bounds catches. The readers thus run their own bounds,
// unchanged, with nothing formed and no pixel read; the exception never leaves the library. Every reader holds
// its resources in objects that the unwinding releases.
struct FrameBoundsPassed {};
class FrameBoundsProbe {
public:
    FrameBoundsProbe();
    ~FrameBoundsProbe();
    FrameBoundsProbe(const FrameBoundsProbe&) = delete;
    FrameBoundsProbe& operator=(const FrameBoundsProbe&) = delete;
    static bool active();
    // Whether the read got past its header, where a header-only read with the same control ends (and succeeds).
    bool header_passed() const;

private:
    bool was_active_;
    bool had_passed_;
};

// While one lives on a thread, each reader on that thread tells it the frame's width and height as soon as its
// header gives them, before it judges whether it takes the frame's kind: a writer asks this of a file a field goes
// into, whose frame of the field's size must not be lost because the reader refuses its kind. Reads made without
// one are unchanged.
class FrameSizeProbe {
public:
    FrameSizeProbe();
    ~FrameSizeProbe();
    FrameSizeProbe(const FrameSizeProbe&) = delete;
    FrameSizeProbe& operator=(const FrameSizeProbe&) = delete;
    // Called by every reader with the sides its header gives (the frame's, never a field's).
    static void note(uint32_t width, uint32_t height);
    bool known() const { return known_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    FrameSizeProbe* outer_;
    bool known_ = false;
    uint32_t width_ = 0, height_ = 0;
};

// Moves the stream `bytes` forward: a seek where the stream can seek, else the bytes read and dropped (a pipe), so
// that a reader that only goes forward reads a pipe as it reads the file. False where the bytes cannot be read, or
// where the seek failed (noted as the read's failure).
bool skip_forward(FILE* file, uint64_t bytes);
// The same for bytes a reader has no use for, past the last it needs (a padding its writer may have left out): as
// far as the stream holds them, a stream that ends first being no failure, so that whether they are there never
// decides a read, by path or through a pipe.
void skip_forward_at_most(FILE* file, uint64_t bytes);
// Moves the stream to `offset` bytes past `start`, the position its read began at (-1 where the stream cannot tell
// it: a pipe), `done` bytes past it having been read: a seek where the start is known, else forward alone. False
// where the file ends before the offset, whichever the way, or where a seek failed (noted as the read's failure).
bool skip_to(FILE* file, long start, uint64_t done, uint64_t offset);

// Reads exactly `bytes` bytes; false on a short read, a failed one noted (read_failure.h).
inline bool read_exact(FILE* file, void* buffer, uint64_t bytes) {
    if (bytes == 0 || std::fread(buffer, 1, size_t(bytes), file) == bytes) return true;
    stream_ended(file);
    return false;
}

// Writes exactly `bytes` bytes, registering VEK_ERR_WRITE under `name` on a short write.
bool write_exact(FILE* file, const void* buffer, uint64_t bytes, const char* name, const char* module, int line);
// A relative seek, registering VEK_ERR_WRITE under `name` when it fails.
bool seek_written(FILE* file, int64_t offset, const char* name, const char* module, int line);
// Closes a file written to, registering VEK_ERR_WRITE (the path as message) when the close fails.
bool close_written(FILE* file, const char* path, const char* name, const char* module, int line);

typedef Vek_Image* (*StreamReader)(FILE*, Vek_Image*, const Vek_ImageReadControl*, Vek_ImageHeaderInfo*);
typedef int (*StreamWriter)(FILE*, Vek_Image*, int, const Vek_ImageWriteControl*);

// Every public stream writer, each format's and the dispatcher through them, is its format's `body` run here: the
// write's verdict begun, the body run, and the bytes left in the stream's buffer flushed to its file. 1 only once
// every byte has left the stream; a failed flush keeps its reason (EIO where it set none) and registers
// VEK_ERR_WRITE under `name`. A null stream only asks whether the body takes the image.
int write_stream(FILE* file, StreamWriter body, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control,
                 const char* name, const char* module);

// A file the dispatcher opened by its path to detect its format, handed to the path reader it then calls on this
// thread with the same `path` pointer, so that the path is opened once: that reader reads `stream` (which stands at
// the file's first byte) or, for TIFF, the descriptor `fd`, in place of opening the path again.
class OpenedPath {
public:
    OpenedPath(const char* path, FILE* stream, int fd);
    ~OpenedPath();
    OpenedPath(const OpenedPath&) = delete;
    OpenedPath& operator=(const OpenedPath&) = delete;
    // The opening handed over for `path`, or null.
    static const OpenedPath* of(const char* path);
    FILE* stream() const { return stream_; }
    int fd() const { return fd_; }

private:
    const OpenedPath* outer_;
    const char* path_;
    FILE* stream_;
    int fd_;
};

// The path reader around a stream reader: opens with "rb" (VEK_ERR_OPEN_FILE with the path), or takes the file
// opened for it (OpenedPath), reads, closes what it opened.
Vek_Image* read_path(const char* path, StreamReader reader, Vek_Image* image, const Vek_ImageReadControl* control,
                     Vek_ImageHeaderInfo* info, const char* name, const char* module);

// Hands rows of `row_bytes` bytes, in file order, to `sink(bytes, count)` in large blocks: a run of rows that
// follow each other in memory goes out as it lies; shorter runs (strided views, repeated zero rows) are gathered
// into one block buffer that the whole write reuses. The bytes handed on are exactly the rows' bytes. False when
// the sink fails, or when the block cannot be had (VEK_ERR_NO_MEMORY registered).
template <class Sink>
class BlockWriter {
public:
    static constexpr uint64_t kBlockBytes = uint64_t(1) << 18; // few writes, little fresh memory
    static constexpr uint64_t kLargestRun = uint64_t(1) << 26;  // keeps each write well below 2 GB

    BlockWriter(uint64_t row_bytes, Sink sink) : row_bytes_(row_bytes), sink_(sink) {}

    bool add(const unsigned char* row) {
        if (run_bytes_ != 0 && row == run_ + run_bytes_ && run_bytes_ + row_bytes_ <= kLargestRun) {
            run_bytes_ += row_bytes_;
            return true;
        }
        if (!pass_run()) return false;
        run_ = row;
        run_bytes_ = row_bytes_;
        return true;
    }

    bool finish() { return pass_run() && pass_block(); }

    // Takes the block now, before the file is changed, so that the write does not run out of memory part-way.
    bool take_block() {
        return block_.size() >= kBlockBytes ||
               block_.allocate(kBlockBytes, false, "BlockWriter", "image_file_detail", __LINE__);
    }

private:
    // A long run is written where it lies, after what the block holds; a short one joins the block.
    bool pass_run() {
        if (run_bytes_ == 0) return true;
        const uint64_t bytes = run_bytes_;
        run_bytes_ = 0;
        if (bytes >= kBlockBytes) return pass_block() && sink_(run_, bytes);
        if (block_.size() - used_ < bytes) {
            if (!pass_block()) return false;
            // Runs this short fit in a block of kBlockBytes, taken once.
            if (block_.size() < bytes &&
                !block_.allocate(kBlockBytes, false, "BlockWriter", "image_file_detail", __LINE__))
                return false;
        }
        std::memcpy(block_.data() + used_, run_, size_t(bytes));
        used_ += bytes;
        return true;
    }

    bool pass_block() {
        if (used_ == 0) return true;
        const uint64_t bytes = used_;
        used_ = 0;
        return sink_(block_.data(), bytes);
    }

    const uint64_t row_bytes_;
    Sink sink_;
    const unsigned char* run_ = nullptr;
    uint64_t run_bytes_ = 0;
    ScratchBytes block_;
    uint64_t used_ = 0;
};

// Size of an open file, or -1 when it cannot be told (a writer's look at the file it writes into).
int64_t file_size(FILE* file);
// Bytes a reader's stream holds from its current position, the stream left where it stands; -1 when that cannot be
// told: a pipe, or a file whose tell or seek failed, that failure then noted as the read's (read_failure.h), so that
// the read goes on as through a pipe and any refusal of it is a read error.
int64_t bytes_left(FILE* file);

} // namespace vek_io
