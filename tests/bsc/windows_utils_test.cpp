// The folder, clipboard and window-activation utilities on the platform stand-ins.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bsc/windows_utils.h"
#include "platform/clipboard.h"
#include "platform/window_system.h"

namespace {

// Sets up fake platform state, calls a helper, then reads that state back. The environment,
// clipboard and window system are shared by the whole process, so each test restores or resets
// what it changed. The activation test is table driven: a row describes windows and threads, and
// the platform calls recorded during activation must equal the row's list, in order.
TEST(WindowsUtilities, SpecialFolderIsTheDataHomeWithForwardSlashes)
{
    const char* savedData = std::getenv("XDG_DATA_HOME");
    // Copied at once, because a later setenv may invalidate the pointer from getenv. After this,
    // savedData serves only as a flag that tells an unset variable from one set to an empty
    // string.
    const std::string saved = savedData ? savedData : "";
    setenv("XDG_DATA_HOME", "/tmp/odd\\folder", 1);
    EXPECT_EQ(Bsc::specialFolderPath(28), QString("/tmp/odd/folder"));
    EXPECT_EQ(Bsc::specialFolderPath(5), QString());
    EXPECT_EQ(Bsc::specialFolderPath(-1), QString());
    if (savedData)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(WindowsUtilities, ClipboardText)
{
    using namespace Platform;
    ClipboardControl::reset();
    EXPECT_TRUE(Bsc::setClipboardTextWorkaroundQtWin64(QString::fromUtf8("h\xc3\xa9llo")));
    // The text is six UTF-8 bytes, two of them for the accented letter, and the stored block adds
    // the terminating zero: seven bytes.
    EXPECT_EQ(ClipboardControl::data(CF_TEXT), std::string("h\xc3\xa9llo", 6) + std::string(1, '\0'));
    EXPECT_FALSE(ClipboardControl::isOpen());

    EXPECT_TRUE(Bsc::setClipboardTextWorkaroundQtWin64(QString())); // empties it
    EXPECT_FALSE(ClipboardControl::hasData(CF_TEXT));

    Bsc::setClipboardTextWorkaroundQtWin64("keep");
    // A failed open must leave the earlier text in place, so nothing may be emptied before the
    // clipboard is open.
    ClipboardControl::setOpenFails(true);
    EXPECT_FALSE(Bsc::setClipboardTextWorkaroundQtWin64("other"));
    EXPECT_EQ(ClipboardControl::data(CF_TEXT), std::string("keep", 5));

    ClipboardControl::setOpenFails(false);
    // Now the open succeeds and the old text is emptied before the allocation fails. "keep" is
    // therefore lost, and the clipboard must still be closed on this path.
    ClipboardControl::setAllocationFails(true);
    EXPECT_FALSE(Bsc::setClipboardTextWorkaroundQtWin64("other"));
    EXPECT_FALSE(ClipboardControl::hasData(CF_TEXT));
    EXPECT_FALSE(ClipboardControl::isOpen());
    ClipboardControl::reset();
}

struct ActivationCase {
    const char* name;
    Platform::ThreadId foregroundThread; // 0 with `hasForeground` false: no foreground window
    bool hasForeground;
    Platform::ThreadId windowThread;
    bool minimised;
    uint32_t timeout;
    bool alreadyForeground;
    bool expected;
    std::vector<std::string> calls;
};

TEST(WindowsUtilities, ForceActiveWindowFollowsItsSequence)
{
    using namespace Platform;
    const std::vector<std::string> direct = {"SetForegroundWindow", "GetForegroundWindow"};
    // The first four rows end after one successful attempt. The minimised row needs a second
    // attempt, made while thread input is attached and the lock time-out is 0; both are undone
    // afterwards in reverse order. In the last row a thread id of 0 stops the sequence before any
    // state is changed.
    const std::vector<ActivationCase> cases = {
        {"already in front", 1, true, 1, false, 200000, true, true, direct},
        {"no foreground window", 0, false, 2, false, 200000, false, true, direct},
        {"same thread", 1, true, 1, false, 200000, false, true, direct},
        {"time-out already 0", 1, true, 2, false, 0, false, true, direct},
        {"other thread, minimised", 1, true, 2, true, 200000, false, true,
         {"SetForegroundWindow", "GetForegroundWindow", "GetForegroundWindow", "GetWindowThreadProcessId",
          "GetWindowThreadProcessId", "GetForegroundLockTimeout", "SetForegroundLockTimeout 0", "IsIconic",
          "ShowWindowAsync 9", "ShowWindowAsync 1", "BringWindowToTop", "AttachThreadInput on",
          "SetForegroundWindow", "GetForegroundWindow", "AttachThreadInput off",
          "SetForegroundLockTimeout 200000"}},
        {"foreground thread unknown", 0, true, 2, false, 200000, false, false,
         {"SetForegroundWindow", "GetForegroundWindow", "GetForegroundWindow", "GetWindowThreadProcessId",
          "GetWindowThreadProcessId"}},
    };
    for (const ActivationCase& c : cases) {
        SCOPED_TRACE(c.name);
        WindowSystemControl::reset();
        WindowSystemControl::setForegroundLockTimeoutDirectly(c.timeout);
        HWND front = c.hasForeground ? WindowSystemControl::createWindow(c.foregroundThread) : nullptr;
        HWND window = c.alreadyForeground ? front : WindowSystemControl::createWindow(c.windowThread, c.minimised);
        WindowSystemControl::placeInForeground(front);
        EXPECT_EQ(Bsc::ForceActiveWindow(window), c.expected);
        // Compared before the test makes its own getForegroundWindow call, which could otherwise
        // appear in the record.
        EXPECT_EQ(WindowSystemControl::calls(), c.calls);
        EXPECT_EQ(getForegroundWindow() == window, c.expected);
        // Holds on success and failure alike: the minimised row goes from 200000 to 0 and back to
        // 200000.
        EXPECT_EQ(WindowSystemControl::foregroundLockTimeout(), c.timeout);
        EXPECT_FALSE(WindowSystemControl::inputAttached(c.foregroundThread, c.windowThread));
        if (c.expected) {
            EXPECT_FALSE(isIconic(window));
        }
    }
    WindowSystemControl::reset();
    // A null window is refused before any platform call is recorded.
    EXPECT_FALSE(Bsc::ForceActiveWindow(nullptr));
    EXPECT_TRUE(WindowSystemControl::calls().empty());
}

} // namespace
