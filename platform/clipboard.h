// A process-local clipboard with movable global memory, standing in for the desktop's; not shared with
// other programs. Knobs let tests make opening or allocation fail.
#pragma once

#include <cstddef>
#include <string>

namespace Platform {

constexpr unsigned CF_TEXT = 1;

struct GlobalBlock;
using MemoryHandle = GlobalBlock*;

bool openClipboard(void* ownerWindow);
bool emptyClipboard();
// Takes ownership of the block on success.
bool setClipboardData(unsigned format, MemoryHandle block);
bool closeClipboard();

MemoryHandle globalAlloc(size_t bytes);
void* globalLock(MemoryHandle block);
bool globalUnlock(MemoryHandle block);
void globalFree(MemoryHandle block);

namespace ClipboardControl {
void setOpenFails(bool fails);
void setAllocationFails(bool fails);
bool isOpen();
bool hasData(unsigned format);
// The bytes stored under the format, terminating zero included.
std::string data(unsigned format);
// Closed, empty, no failures.
void reset();
} // namespace ClipboardControl

} // namespace Platform
