// The LCAM_Exception family: a failure's place, context, message and title, reported into one text buffer
// shared by the family, which LCAM_ExceptionBuffer owns.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "ek/ek_export.h"

class EK_EXPORT LCAM_Exception : public std::exception {
public:
    LCAM_Exception(std::string file, int line, std::string context, std::string message, std::string title);
    ~LCAM_Exception() override;

    const char* what() const noexcept override;
    // The report in the shared buffer, cut to its first 65534 characters; null while no buffer exists
    // (before the library's objects are built or after they are gone). The next report of the family
    // overwrites it, and Dump() must not run on two threads at once.
    virtual const char* Dump() const;

private:
    int32_t m_line;
    std::string m_file;
    std::string m_context;
    std::string m_message;
    std::string m_title;
};

// Owns the family's shared buffer. The library holds one for its whole life; any further object shares the
// same buffer, which goes with the last of them.
class EK_EXPORT LCAM_ExceptionBuffer : public LCAM_Exception {
public:
    LCAM_ExceptionBuffer();
    LCAM_ExceptionBuffer(const LCAM_ExceptionBuffer&) = delete;
    LCAM_ExceptionBuffer& operator=(const LCAM_ExceptionBuffer&) = delete;
    ~LCAM_ExceptionBuffer() override;

    const char* Dump() const override; // null: the buffer object has no report of its own

    static constexpr size_t kBufferSize = 0xFFFF;

private:
    friend class LCAM_Exception;
    static char* s_buffer;
    static int s_holders;
};
