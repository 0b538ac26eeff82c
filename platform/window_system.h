// A stand-in window system for window activation: windows owned by threads, a foreground window, minimised
// flags, the foreground lock time-out and attached thread input. Every call is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

struct Window;
using WindowHandle = Window*;
using ThreadId = uint32_t;

constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_RESTORE = 9;

// Refused for a window of another thread than the foreground window's, unless the two threads share input or
// the foreground lock time-out is 0.
bool setForegroundWindow(WindowHandle window);
WindowHandle getForegroundWindow();
// 0 for a null or unknown window.
ThreadId getWindowThreadProcessId(WindowHandle window);
bool getForegroundLockTimeout(uint32_t& timeout);
bool setForegroundLockTimeout(uint32_t timeout);
bool isIconic(WindowHandle window);
bool showWindowAsync(WindowHandle window, int command);
bool bringWindowToTop(WindowHandle window);
bool attachThreadInput(ThreadId attach, ThreadId attachTo, bool doAttach);

namespace WindowSystemControl {
WindowHandle createWindow(ThreadId thread, bool minimised = false);
// Makes the window the foreground one without any rule and without recording a call.
void placeInForeground(WindowHandle window);
// Threads whose input is attached, counted in either order.
bool inputAttached(ThreadId a, ThreadId b);
uint32_t foregroundLockTimeout();
void setForegroundLockTimeoutDirectly(uint32_t timeout);
const std::vector<std::string>& calls();
void clearCalls();
// No windows, no foreground window, time-out 200000 ms, nothing attached, no calls recorded.
void reset();
} // namespace WindowSystemControl

} // namespace Platform

using HWND = Platform::WindowHandle;
