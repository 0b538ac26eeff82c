// Why a plate cannot be read, in words a user can act on: the kinds of file a reader refuses or would misread,
// files too short or of no known format, and reads that succeed while the file library notes damaged data.
#pragma once

#include <string>
#include <vector>

#include "host/file_problem.h"
#include "host/plate_file.h"

namespace hostsim {

// The reason a read of the plate failed, from the library's trace and the file libraries' read notes, and from the
// file's own layout where neither names a reason.
void describeReadFailure(const PlateInfo& plate, LibraryCall& call, FileProblem* problem);

// Why a file of `size` bytes has no format the library detects: plain-text netpbm, no magic number in a file
// too short for a Targa header, a grey Targa file, or none known.
std::string unrecognisedFileReason(const std::string& path, int64_t size);

// Whether the file libraries' notes on the read just done report damaged or missing data (a premature end, corrupt
// coded data, stray bytes where a scan ends), as against notes that leave the pixels whole (an unknown TIFF tag).
// `why` gets the words for the message.
bool damageNoted(std::string* why);

// Why a plate whose header the library reads would still be misread (TIFF samples of a kind read by their size
// alone: signed, 32-bit integer, 16-bit float), as "cannot read PATH: reason"; "" when it reads as it is.
std::string misreadPlateReason(const PlateInfo& plate);

} // namespace hostsim
