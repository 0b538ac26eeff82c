// Stand-in window system.
#include "platform/window_system.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

namespace Platform {

struct Window {
    ThreadId thread;
    bool minimised;
};

namespace {
constexpr uint32_t kDefaultLockTimeout = 200000;

struct WindowSystemState {
    // Held by pointer so that a Window keeps its address while the vector grows; the raw handles
    // given out stay valid until reset().
    std::vector<std::unique_ptr<Window>> windows;
    WindowHandle foreground = nullptr;
    uint32_t lockTimeout = kDefaultLockTimeout;
    // Each pair is stored with the smaller id first, so 7 with 3 and 3 with 7 are the same entry.
    std::set<std::pair<ThreadId, ThreadId>> attached;
    std::vector<std::string> calls;
};

WindowSystemState& state()
{
    static WindowSystemState system;
    return system;
}

bool known(WindowHandle window)
{
    // Only compares addresses and reads nothing through the handle, so callers test it before they
    // touch a field of the window.
    const auto& windows = state().windows;
    return window && std::any_of(windows.begin(), windows.end(),
                                 [window](const std::unique_ptr<Window>& w) { return w.get() == window; });
}

void record(std::string call) { state().calls.push_back(std::move(call)); }
} // namespace

bool setForegroundWindow(WindowHandle window)
{
    record("SetForegroundWindow");
    WindowSystemState& s = state();
    if (!known(window))
        return false;
    // The null test has to come first, as the later terms read the foreground window's thread.
    // With thread 1 in front, a window of thread 2 is refused at time-out 200000 but allowed at 0
    // or once 1 and 2 are attached.
    const bool allowed = !s.foreground || s.foreground->thread == window->thread ||
                         WindowSystemControl::inputAttached(s.foreground->thread, window->thread) ||
                         s.lockTimeout == 0;
    if (allowed)
        s.foreground = window;
    return allowed;
}

WindowHandle getForegroundWindow()
{
    record("GetForegroundWindow");
    return state().foreground;
}

ThreadId getWindowThreadProcessId(WindowHandle window)
{
    record("GetWindowThreadProcessId");
    return known(window) ? window->thread : 0;
}

bool getForegroundLockTimeout(uint32_t& timeout)
{
    record("GetForegroundLockTimeout");
    timeout = state().lockTimeout;
    return true;
}

bool setForegroundLockTimeout(uint32_t timeout)
{
    record("SetForegroundLockTimeout " + std::to_string(timeout));
    state().lockTimeout = timeout;
    return true;
}

bool isIconic(WindowHandle window)
{
    record("IsIconic");
    return known(window) && window->minimised;
}

bool showWindowAsync(WindowHandle window, int command)
{
    record("ShowWindowAsync " + std::to_string(command));
    if (!known(window))
        return false;
    // Other commands are recorded and still answer true for a known window, but leave the flag
    // alone.
    if (command == SW_RESTORE || command == SW_SHOWNORMAL)
        window->minimised = false;
    return true;
}

bool bringWindowToTop(WindowHandle window)
{
    record("BringWindowToTop");
    return known(window);
}

bool attachThreadInput(ThreadId attach, ThreadId attachTo, bool doAttach)
{
    record(std::string("AttachThreadInput ") + (doAttach ? "on" : "off"));
    if (attach == 0 || attachTo == 0 || attach == attachTo)
        return false;
    // minmax returns references to the two parameters; insert copies the values into the set, so
    // nothing refers to them after the return.
    const auto key = std::minmax(attach, attachTo);
    if (doAttach)
        state().attached.insert(key);
    else
        state().attached.erase(key);
    return true;
}

namespace WindowSystemControl {
WindowHandle createWindow(ThreadId thread, bool minimised)
{
    state().windows.push_back(std::unique_ptr<Window>(new Window{thread, minimised}));
    return state().windows.back().get();
}

// The handle is not checked, and setForegroundWindow() later reads its thread: pass null or a
// window created since the last reset().
void placeInForeground(WindowHandle window) { state().foreground = window; }

bool inputAttached(ThreadId a, ThreadId b) { return state().attached.count(std::minmax(a, b)) != 0; }

uint32_t foregroundLockTimeout() { return state().lockTimeout; }

void setForegroundLockTimeoutDirectly(uint32_t timeout) { state().lockTimeout = timeout; }

// A reference to the live log, which later calls extend and clearCalls() empties; copy it to keep
// a snapshot.
const std::vector<std::string>& calls() { return state().calls; }

void clearCalls() { state().calls.clear(); }

void reset()
{
    // Destroying the windows invalidates every handle given out, so the foreground pointer must be
    // cleared along with them.
    WindowSystemState& s = state();
    s.windows.clear();
    s.foreground = nullptr;
    s.lockTimeout = kDefaultLockTimeout;
    s.attached.clear();
    s.calls.clear();
}
} // namespace WindowSystemControl

} // namespace Platform
