// The debugger output of the stand-in platform: a process-wide sink, silent unless someone listens.
#pragma once

#include <functional>
#include <string>

namespace Platform {

using DebugOutputSink = std::function<void(const std::string&)>;

void outputDebugString(const char* text);
// Installs a sink (an empty one silences the output) and returns the one it replaces.
DebugOutputSink setDebugOutputSink(DebugOutputSink sink);

} // namespace Platform
