// Why a plate cannot be read, in words a user can act on: the kinds of file a reader refuses, files too short or
// of no known format, and reads that succeed while the file library reports damaged data.
#pragma once

#include <string>
#include <vector>

#include "host/file_problem.h"
#include "host/plate_file.h"

namespace hostsim {

// The reason a read of the plate failed, from what the library and the file libraries said and from the file's
// own header where the library names no reason.
void describeReadFailure(const PlateInfo& plate, LibraryCall& call, FileProblem* problem);

// Why a file of `size` bytes has no format the library detects: plain-text netpbm, no magic number in a file
// too short for a Targa header, a grey Targa file, or none known.
std::string unrecognisedFileReason(const std::string& path, int64_t size);

// Whether a reader's printed lines report damaged or missing data (a premature end, corrupt compressed data),
// as against notes that leave the pixels whole (an unknown TIFF tag). `why` gets the words for the message.
bool damagedDataReported(Vek_ImageFileFormat format, const std::vector<std::string>& printed, std::string* why);

} // namespace hostsim
