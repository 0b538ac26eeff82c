// What a write may make of its file before it changes it, and a write's words for room it did not have: the file
// size limit (RLIMIT_FSIZE), the seals of a memfd, a full disk, an exhausted quota. Every judgement of a write's room
// asks here.
#pragma once

#include <cstdint>
#include <string>

#include "vekmath/image/io/write_verdict.h"

namespace vek_io {

// No file size limit: every reach lies within it.
constexpr uint64_t kNoSizeLimit = UINT64_MAX;

// The file size limit of this process in bytes (RLIMIT_FSIZE), kNoSizeLimit when there is none. A limit of 0 is a
// limit: a write of one byte passes it. A write reaching up to byte `reach` stays within it when reach <= limit.
uint64_t file_size_limit();

// Why a write of the file failed, in a write's words, from the errno the write verdict keeps: "the disk is full",
// "the disk quota is used up", "the file passes the file size limit (ulimit -f: N bytes): File too large", or the
// system's words. By default, the errno of this thread's last write.
std::string write_failure_words(int why = vek_write_verdict_get()->system_error);

// Why the file cannot take `bytes` bytes of `what` ("the merged frame"), in words, from the errno of the call that
// found no room for them.
std::string no_room_for(int why, const char* what, uint64_t bytes);

// The end of a refusal's words: "; FILE was not changed" ("the file" where `file` is empty).
std::string unchanged_words(const char* file);

// Registers a refused or failed write whose errno is `why`: VEK_ERR_WRITE with `words`, `why` kept in the write
// verdict. Always 0.
int refuse_write(int why, const std::string& words, const char* name, const char* module, int line);

// How a write changes a regular file, judged before the file is touched.
struct FileChange {
    const char* what;   // what the write puts in, in the words ("the merged frame")
    uint64_t old_size;  // the file's size before the write
    uint64_t new_size;  // and after it
    uint64_t reach;     // how far the bytes it puts reach: one past the furthest
    bool in_place;      // rows rewritten where they stand, the rest of the file kept
    bool empties_first; // the file emptied first, then written in order (a descriptor open for appending)
};

// Whether the file of `fd` lets a write make `change`: its reach lies within the file size limit, and no seal of a
// memfd (F_GET_SEALS) forbids it: against writing (F_SEAL_WRITE, F_SEAL_FUTURE_WRITE), growing (F_SEAL_GROW) or
// shrinking (F_SEAL_SHRINK), where an emptied file that is written again shrinks and grows. A change refused is
// registered in words naming the limit ("... passes the file size limit (ulimit -f: N bytes): File too large") or the
// seal, VEK_ERR_WRITE, EFBIG or EPERM in the write verdict, `file` named as not changed ("the file" where it is
// empty). A file that is no regular one (a device) has no size to limit: its writes are not asked about.
bool change_allowed(int fd, const FileChange& change, const char* file, const char* name, const char* module);

// Whether the file of `fd` is sealed against a change of its bytes or its size (a memfd's seals): a write into it
// is judged whole, before the file is touched, by change_allowed.
bool sealed_against_change(int fd);

} // namespace vek_io
