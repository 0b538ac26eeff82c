// A file rewritten whole so that running short of room leaves it as it was: the new bytes are made in memory first,
// the room for them is reserved, and only then is the file written from its first byte and cut to its new length.
// What a field write that merges into the frame a file holds uses, where a failure part-way would lose that frame.
#pragma once

#include "vekmath/image/io/written_file.h"

namespace vek_io {

// A file in memory (an anonymous memfd, which nothing else names) that the new bytes are written into through the
// format's own file writer, as into the file itself.
class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Makes the file; false with the reason registered under `name` (the target named as not changed).
    bool open(const WrittenFile& target, const char* name, const char* module);
    // The file to write into, named as the target in the writer's messages.
    WrittenFile file(const WrittenFile& target) const { return WrittenFile::of_descriptor(fd_, target.path); }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// After the writer failed to make the bytes in `scratch`: a failure of the system (the file size limit, memory) is
// said in words, the target named as not changed; a refusal of the writer's own keeps its records. Always 0.
int scratch_not_made(const WrittenFile& target, const char* name, const char* module);

// Puts the bytes made in `scratch` into the target's file from its first byte, cut to their length: first the room
// is made sure of, so that a file too large for the size limit (RLIMIT_FSIZE), a full disk or quota leaves the file
// byte for byte as it was, the reason registered in words (VEK_ERR_WRITE) and its errno in the write verdict. The
// room is reserved with fallocate; a file system that cannot (EOPNOTSUPP) is written without the reservation. 1 when
// every byte went in.
int rewrite_from_scratch(const WrittenFile& target, const ScratchFile& scratch, const char* name,
                         const char* module);

// The whole rewrite: `make(file)` writes the new bytes into the file it is given and returns 1 when it did.
template <class Make>
int rewrite_reserved(const WrittenFile& target, Make make, const char* name, const char* module) {
    ScratchFile scratch;
    if (!scratch.open(target, name, module)) return 0;
    if (!make(scratch.file(target))) return scratch_not_made(target, name, module);
    return rewrite_from_scratch(target, scratch, name, module);
}

} // namespace vek_io
