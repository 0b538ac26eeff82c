// The Ek_Exception family: a failure's place, context and message, with a report that starts with a title line
// of the exception's class.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "ek/ek_export.h"

// Every report of the family goes through one shared stream into one shared text: the pointer that Dump()
// returns shows the latest report of any class of the family, and Dump() must not run on two threads at once.
class EK_EXPORT Ek_Exception : public std::exception {
public:
    Ek_Exception(std::string file, int line, std::string context, std::string message);
    Ek_Exception(const Ek_Exception& other) = default;
    // Serves every class of the family: the four values are copied, the class stays.
    Ek_Exception& operator=(const Ek_Exception& other) = default;
    ~Ek_Exception() override;

    const char* what() const noexcept override;
    virtual const char* Dump() const;

    std::string strContextInfo() const; // the file
    std::string strDebugMessage() const; // the context
    std::string strUserMessage() const; // the message

protected:
    const char* dumpWithTitle(const char* title) const;

private:
    std::string m_file;
    int32_t m_line;
    std::string m_context;
    std::string m_message;
};

// class, title line of its report
#define EK_EXCEPTION_SUBCLASS_TABLE(X)                                      \
    X(Ek_AssertionFailed, "===> Assertion Failed\n")                        \
    X(Ek_OperationFailed, "===> Operation Failed\n")                        \
    X(Ek_BadAlloc, "===> Memory allocation failed\n")                       \
    X(Ek_OutOfRange, "===> Index out of range\n")                           \
    X(Ek_BadSize, "===> Bad array(container) size \n")                      \
    X(Ek_BadState, "===> Bad state \n")                                     \
    X(Ek_BadArgument, "===> Bad argument provided \n")                      \
    X(Ek_BadFile, "===> Bad file provided \n")                              \
    X(Ek_NotImplemented, "===> Not implemented (sorry)\n")                  \
    X(Ek_UnexpectedException, "===> Exception specification violated. \n") \
    X(Ek_VekmathError, "===> Vekmath library error.\n")                     \
    X(Ek_ExternalException, "===> External exception thrown.\n")

#define EK_DECLARE_EXCEPTION_SUBCLASS(name, title)                                  \
    class EK_EXPORT name : public Ek_Exception {                                    \
    public:                                                                         \
        name(std::string file, int line, std::string context, std::string message); \
        name(const name& other) = default;                                          \
        name& operator=(const name& other) = default;                               \
        const char* Dump() const override;                                          \
    };
EK_EXCEPTION_SUBCLASS_TABLE(EK_DECLARE_EXCEPTION_SUBCLASS)
#undef EK_DECLARE_EXCEPTION_SUBCLASS
