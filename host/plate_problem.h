// Why a plate cannot be read, in words a user can act on: the verdict the library's reader gives a refused read,
// files of no known format, and reads that succeed while the file library notes damaged data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/file_problem.h"
#include "vekmath/image/io/image_io.h"

namespace hostsim {

// The reason a read of the plate at `path`, of this format and size (as its header says), failed: the reader's
// verdict (truncated, damaged, not enough memory, or a kind of file it does not take, in its own words).
void describeReadFailure(const std::string& path, Vek_ImageFileFormat format, int32_t width, int32_t height,
                         LibraryCall& call, FileProblem* problem);

// Why the file has no format the library detects, as the read just made left it (its verdict and trace): no magic
// number in a file too short for a Targa header, none known, or a read that failed; `path` names it in the words.
std::string unrecognisedFileReason(const std::string& path);

// Whether the file libraries' notes on the read just done report damaged or missing data (a premature end, corrupt
// coded data, stray bytes where a scan ends), as against notes that leave the pixels whole (an unknown TIFF tag).
// `why` gets the words for the message.
bool damageNoted(std::string* why);

// Words in a list: "a, b and c" with `lastJoin` " and ", "a, b or c" with " or ".
std::string listOfWords(const std::vector<std::string>& words, const char* lastJoin);

} // namespace hostsim
