// A TIFF file open for writing through libtiff over a descriptor of its own: every write, seek and the close itself
// are checked, and a failure keeps its errno in the write verdict (write_verdict.h).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

#include "vekmath/image/io/reserved_rewrite.h"
#include "vekmath/image/io/written_file.h"

namespace vek_tiff_write {

class WrittenTiff {
public:
    WrittenTiff() = default;
    WrittenTiff(const WrittenTiff&) = delete;
    WrittenTiff& operator=(const WrittenTiff&) = delete;
    // Closes what is still open: a write given up on.
    ~WrittenTiff();

    // Opens in libtiff's `mode` ("w" or "w8") the file of a descriptor (a path is opened once by the write and
    // written through its descriptor, written_file.h), written from its first byte through a copy of the
    // descriptor, which stays the caller's; or the memory a merged frame is made in. What libtiff writes of a file
    // is held in memory until commit() (its header), so that the file is emptied only once the write has its
    // memory. False when it cannot be opened.
    bool open(const vek_io::WrittenFile& target, const char* mode);
    TIFF* tiff() const { return tiff_; }
    // Empties the file and puts what libtiff wrote so far into it: from here on every byte goes to the file. A write
    // given up before it leaves the file as it was. False when it failed (the errno in the write verdict).
    bool commit();
    // Writes out what libtiff holds and closes the file: false when any write so far, the last flush or the close
    // of the descriptor failed, as a file system that reports at the close (NFS, FUSE, quotas) does.
    bool close();

    // What libtiff's procedures reach: the descriptor, or the memory and the place in it; whether a call failed.
    struct Handle {
        int fd = -1;
        vek_io::MemoryCursor memory; // over no MemoryFile when the descriptor is written
        bool failed = false;
        bool staging = false;                // the descriptor's file not yet emptied: bytes go to `staged`
        std::vector<unsigned char> staged;   // the file as libtiff wrote it until commit()
        uint64_t staged_at = 0;              // libtiff's place in it
    };

private:
    Handle handle_;
    TIFF* tiff_ = nullptr;
};

} // namespace vek_tiff_write
