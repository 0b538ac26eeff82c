// Debugger output sink.
#include "platform/debug_output.h"

#include <utility>

namespace Platform {

namespace {
DebugOutputSink& currentSink()
{
    // Built on the first call, so a static initialiser in another file can already install a sink
    // or write text, whatever order the files initialise in.
    static DebugOutputSink sink;
    return sink;
}
} // namespace

void outputDebugString(const char* text)
{
    DebugOutputSink& sink = currentSink();
    if (sink && text)
        sink(std::string(text));
}

DebugOutputSink setDebugOutputSink(DebugOutputSink sink)
{
    DebugOutputSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

} // namespace Platform
