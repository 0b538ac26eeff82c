// What a write may make of its file before it changes it, and a write's words for room it did not have: the file
// size limit (RLIMIT_FSIZE), a full disk, an exhausted quota. Every judgement of a write's room asks here.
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

// "what of N bytes passes": the lead of the words of a file of `bytes` bytes past the limit.
std::string passes(const char* what, uint64_t bytes);

// The end of a refusal's words: "; FILE was not changed" ("the file" where `file` is empty).
std::string unchanged_words(const char* file);

// Registers a refused or failed write whose errno is `why`: VEK_ERR_WRITE with `words`, `why` kept in the write
// verdict. Always 0.
int refuse_write(int why, const std::string& words, const char* name, const char* module, int line);

// A write that would write up to byte `reach` of `file` is refused where that passes the file size limit: registered
// in words naming the limit ("File too large"), VEK_ERR_WRITE, EFBIG in the write verdict, the file named as not
// changed. True when the limit allows it. `lead` says what passes it, and how far it reaches ("the merged frame of N
// bytes passes"). A file that is no regular one (a device) has no size to limit: its callers do not ask.
bool within_size_limit(uint64_t reach, const std::string& lead, const char* file, const char* name,
                       const char* module);

} // namespace vek_io
