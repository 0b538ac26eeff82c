// A file rewritten whole so that running short of room leaves it as it was: the new bytes are made in memory first,
// the room for them is made sure of, and only then is the file written from its first byte and cut to its new length.
// What a field write that merges into the frame a file holds uses, where a failure part-way would lose that frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vek_io {

// Bytes a writer makes in process memory as into a file of their own: no file size limit counts against them, so a
// frame past RLIMIT_FSIZE is refused in words before the file is touched, and SIGXFSZ never comes. Without `keeps`
// only the length is kept, the furthest byte written: how far a write would reach. Fresh memory costs more than the
// frame's copy into it: the block of the last merge is kept for the next one (kept_merge_memory.h).
class MemoryFile {
public:
    explicit MemoryFile(bool keeps = true);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Room for `bytes` bytes made at once, so that a frame of about that size is not copied as it grows. False when
    // the memory cannot be had (then it grows as written).
    bool reserve(uint64_t bytes);

    // Writes `size` bytes at `at`, the file growing as a file does (a gap reads as zeros). False with errno ENOMEM
    // when memory runs out, or EFBIG past what memory can address.
    bool put(uint64_t at, const void* bytes, size_t size);
    // Up to `size` bytes from `at`: how many there were.
    size_t get(uint64_t at, void* bytes, size_t size) const;
    uint64_t size() const { return size_; }
    const unsigned char* bytes() const { return bytes_; }

private:
    bool keeps_;
    unsigned char* bytes_ = nullptr;
    uint64_t size_ = 0, room_ = 0;
};

// A place in a MemoryFile, moved as a file's offset is: by reads, writes and seeks. The one cursor of the memory
// stream below and of libtiff's procedures over memory.
struct MemoryCursor {
    MemoryFile* memory = nullptr;
    uint64_t at = 0;

    // Up to `size` bytes from the place: how many there were.
    size_t read(void* bytes, size_t size);
    // All `size` bytes at the place, or false with errno (MemoryFile::put's).
    bool write(const void* bytes, size_t size);
    // To `offset` from the start, the place or the end (SEEK_SET, SEEK_CUR, SEEK_END): false with errno EINVAL for
    // another whence or a place before the start or past what 64 bits count.
    bool seek(int64_t offset, int whence);
};

// A stream ("wb+") over `memory`, from its first byte, which stays the caller's at the close. Failures keep their
// errno in the write verdict. Null when no stream can be made.
FILE* memory_stream(MemoryFile* memory);

// After the writer failed to make the bytes in memory: a failure of the system (memory) is said in words, `file`
// named as not changed ("the file" where it is empty); a refusal of the writer's own keeps its records. `what` names
// the bytes ("the merged frame"). Always 0.
int scratch_not_made(const char* file, const char* what, const char* name, const char* module);

// Puts the bytes made in `made` into the file of `fd` (named `file` in the words) from its first byte, cut to their
// length, once their room is sure: a file too large for the size limit (RLIMIT_FSIZE), a memfd sealed against the
// change (write_room.h), a full disk or quota leaves the file byte for byte as it was, the reason registered in words
// (VEK_ERR_WRITE) and its errno in the write verdict. The room is reserved with fallocate; and where the new file is
// longer, the bytes past the old end are written first and flushed to the disk (fdatasync), the file cut back to its
// old length if they do not all go in, so that a file system without fallocate (ext2, EOPNOTSUPP), or one that
// reports a full disk only at a flush (NFS, FUSE), keeps the file too. Only then are the old bytes overwritten;
// through a descriptor open for appending, where every byte lands at the end, the file is emptied and written in
// order instead. `what` names the bytes in the words ("the merged frame"). 1 when every byte went in.
int rewrite_from_memory(int fd, const char* file, const MemoryFile& made, const char* what, const char* name,
                        const char* module);

// The size of the file of `fd` as it is: what a frame merged into it is about; 0 when it cannot be told.
uint64_t size_of(int fd);

} // namespace vek_io
