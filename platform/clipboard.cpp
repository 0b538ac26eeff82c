// Process-local clipboard.
#include "platform/clipboard.h"

#include <map>
#include <memory>
#include <vector>

namespace Platform {

// Keeps one set of clipboard blocks for the whole process and holds callers to the order open,
// empty or set, close. A block starts zero-filled in globalAlloc, is written through globalLock
// and passes to the format map in setClipboardData; until that succeeds the caller must free it.
// The control functions reach the same state without opening the clipboard.
struct GlobalBlock {
    std::vector<char> bytes;
    int locks = 0;
};

namespace {
struct ClipboardState {
    bool open = false;
    bool openFails = false;
    bool allocationFails = false;
    std::map<unsigned, std::unique_ptr<GlobalBlock>> formats;
};

ClipboardState& state()
{
    static ClipboardState clipboard;
    return clipboard;
}
} // namespace

bool openClipboard(void*)
{
    ClipboardState& s = state();
    // A second open without a close fails, even for the same caller.
    if (s.openFails || s.open)
        return false;
    s.open = true;
    return true;
}

bool emptyClipboard()
{
    ClipboardState& s = state();
    if (!s.open)
        return false;
    s.formats.clear();
    return true;
}

bool setClipboardData(unsigned format, MemoryHandle block)
{
    ClipboardState& s = state();
    if (!s.open || !block)
        return false;
    // A block already stored under this format is deleted, so pointers locked from it become
    // invalid.
    s.formats[format].reset(block);
    return true;
}

bool closeClipboard()
{
    ClipboardState& s = state();
    if (!s.open)
        return false;
    // The stored blocks outlive closing and remain until emptied, replaced or reset.
    s.open = false;
    return true;
}

MemoryHandle globalAlloc(size_t bytes)
{
    if (state().allocationFails)
        return nullptr;
    MemoryHandle block = new GlobalBlock;
    block->bytes.assign(bytes, '\0');
    return block;
}

void* globalLock(MemoryHandle block)
{
    if (!block)
        return nullptr;
    ++block->locks;
    return block->bytes.data();
}

bool globalUnlock(MemoryHandle block)
{
    if (!block || block->locks == 0)
        return false;
    // The result tells whether locks remain: after two locks the first unlock returns true and the
    // second false, although both succeed.
    return --block->locks > 0;
}

void globalFree(MemoryHandle block) { delete block; }

namespace ClipboardControl {
void setOpenFails(bool fails) { state().openFails = fails; }
void setAllocationFails(bool fails) { state().allocationFails = fails; }
bool isOpen() { return state().open; }
bool hasData(unsigned format) { return state().formats.count(format) != 0; }

std::string data(unsigned format)
{
    auto found = state().formats.find(format);
    if (found == state().formats.end())
        return {};
    return std::string(found->second->bytes.begin(), found->second->bytes.end());
}

void reset()
{
    ClipboardState& s = state();
    s.open = s.openFails = s.allocationFails = false;
    s.formats.clear();
}
} // namespace ClipboardControl

} // namespace Platform
