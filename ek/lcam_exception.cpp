// Reports of the LCAM_Exception family and the buffer they share.
#include "ek/lcam_exception.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

// Zero before any object of the library is built.
char* LCAM_ExceptionBuffer::s_buffer = nullptr;
int LCAM_ExceptionBuffer::s_holders = 0;

namespace {

// Built at load, the stream before the buffer, so the buffer goes first at unload.
std::ostringstream reportStream;
const LCAM_ExceptionBuffer sharedBuffer;

} // namespace

LCAM_Exception::LCAM_Exception(std::string file, int line, std::string context, std::string message,
                               std::string title)
    : m_line(line), m_file(std::move(file)), m_context(std::move(context)), m_message(std::move(message)),
      m_title(std::move(title)) {}

LCAM_Exception::~LCAM_Exception() = default;

const char* LCAM_Exception::what() const noexcept { return m_message.c_str(); }

const char* LCAM_Exception::Dump() const {
    // Without the buffer the stream may not exist either: touch neither.
    char* const buffer = LCAM_ExceptionBuffer::s_buffer;
    if (!buffer) return nullptr;
    reportStream.str(std::string());
    reportStream.clear();
    reportStream << "===> " << m_title << "\n"
                 << "File:" << m_file << ":" << m_line << ":\n"
                 << "Context: " << m_context << "\n"
                 << "Message: " << m_message << "\n\n"
                 << std::ends;
    const std::string report = reportStream.str();
    const size_t kept = std::min(report.size(), LCAM_ExceptionBuffer::kBufferSize - 1);
    std::memcpy(buffer, report.data(), kept);
    buffer[kept] = '\0';
    return buffer;
}

LCAM_ExceptionBuffer::LCAM_ExceptionBuffer() : LCAM_Exception("", 0, "", "", "===> LCAM_Exception") {
    if (s_holders++ == 0) s_buffer = new char[kBufferSize];
}

LCAM_ExceptionBuffer::~LCAM_ExceptionBuffer() {
    if (--s_holders == 0) {
        delete[] s_buffer;
        s_buffer = nullptr;
    }
}

const char* LCAM_ExceptionBuffer::Dump() const { return nullptr; }
