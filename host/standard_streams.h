// lenshost's standard streams kept as coreutils keeps them: no file it opens takes the number of a closed standard
// descriptor, what it prints on standard output is checked with the reason of the first write that failed, and both
// outputs are checked at the end.
#pragma once

#include <string>

namespace hostsim {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, as gnulib's stdopen does: for writing on 0 and
// for reading on 1 and 2, so that reading or writing there still fails as on a closed descriptor, while no file
// opened later is given the number. Call first. False with errno set when /dev/null cannot be opened.
bool openClosedStandardDescriptors();

// Whether descriptor `fd` (0, 1 or 2) was closed at the start and holds openClosedStandardDescriptors' /dev/null:
// a name that leads to it (/dev/stdin) leads to the closed stream, not to a device the user chose.
bool closedAtStart(int fd);

// Writes `text` to standard output. The errno of the first write there that fails, an automatic flush among them,
// is kept for closeStandardOutput to tell: a later call, or the close, may set none.
void printOut(const std::string& text);

// Closes standard output as coreutils' close_stdout does: whatever still waits in its buffer goes out, and a write
// that failed, earlier or now, fails the run. One closed before the start, with nothing written to it, is no
// failure. False with the reason in words ("cannot write standard output: the disk is full").
bool closeStandardOutput(std::string* why);

// Closes standard error by the same rule: false when something printed there was lost (a full or closed
// standard error), which nothing is left to tell but the exit status.
bool closeStandardError();

} // namespace hostsim
