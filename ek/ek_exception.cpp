// Reports of the Ek_Exception family.
#include "ek/ek_exception.h"

#include <sstream>
#include <utility>

namespace {

// Built at load, shared by the whole family.
std::ostringstream dumpStream;
std::string dumpText;

} // namespace

Ek_Exception::Ek_Exception(std::string file, int line, std::string context, std::string message)
    : m_file(std::move(file)), m_line(line), m_context(std::move(context)), m_message(std::move(message)) {}

Ek_Exception::~Ek_Exception() = default;

const char* Ek_Exception::what() const noexcept { return m_message.c_str(); }

std::string Ek_Exception::strContextInfo() const { return m_file; }
std::string Ek_Exception::strDebugMessage() const { return m_context; }
std::string Ek_Exception::strUserMessage() const { return m_message; }

const char* Ek_Exception::Dump() const { return dumpWithTitle("===> Ek_Exception\n"); }

const char* Ek_Exception::dumpWithTitle(const char* title) const {
    dumpStream.str(std::string());
    dumpStream.clear();
    dumpStream << title << "File:" << m_file << ":" << m_line << ":\n"
               << "Context: " << m_context << "\n"
               << "Message: " << m_message << "\n\n"
               << std::ends;
    // Copied into the text's own storage (no move), so an earlier pointer keeps showing the latest report
    // while it fits.
    const std::string report = dumpStream.str();
    dumpText.assign(report);
    return dumpText.c_str();
}

#define EK_DEFINE_EXCEPTION_SUBCLASS(name, title)                                    \
    name::name(std::string file, int line, std::string context, std::string message) \
        : Ek_Exception(std::move(file), line, std::move(context), std::move(message)) {} \
    const char* name::Dump() const { return dumpWithTitle(title); }
EK_EXCEPTION_SUBCLASS_TABLE(EK_DEFINE_EXCEPTION_SUBCLASS)
#undef EK_DEFINE_EXCEPTION_SUBCLASS
