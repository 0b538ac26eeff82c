// Message texts through the print service.
#include "plugins/tervoLens/message_text.h"

#include <cstring>

#include "plugins/tervoLens/suite_handler.h"

namespace plugin {

// Formats one argument into the host's message buffer through its print suite, cutting the
// argument beforehand and comparing the reported length with the expected one afterwards.
const char kAboutFormat[] = "tervo Lens %s";
const char kRenderErrorFormat[] = "tervo Lens rendering error:\n\n%s";

bool printMessage(const EH_InData* in, EH_OutData* out, const char* format, std::string argument) {
    const size_t fixedLength = std::strlen(format) - 2; // without the "%s"
    // For the about text, 11 fixed characters and the zero byte leave 256 - 1 - 11 = 244 for the
    // argument.
    const size_t room = EH_MESSAGE_TEXT_SIZE - 1 - fixedLength;
    if (argument.size() > room) argument.resize(room);
    SuiteHandler suites(in->basic_suite);
    const EH_AnsiSuite1* ansi = suites.ansiSuite();
    if (!ansi->print) throw MissingSuiteError();
    const int32_t written = ansi->print(out->message, format, argument.c_str());
    out->message[EH_MESSAGE_TEXT_SIZE - 1] = '\0';
    return written == int32_t(fixedLength + argument.size());
}

} // namespace plugin
