// Exception reports: the titles and layout of both families, the shared report text, the cut of long reports
// and the shared buffer's life.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "ek/ek_exception.h"
#include "ek/lcam_exception.h"

namespace {

// Made while the program starts, before the library's own objects (this file is linked ahead of it): the
// family's buffer does not exist yet.
const char* const reportBeforeLoad = LCAM_Exception("a.cpp", 1, "ctx", "msg", "T").Dump();

// Gives every class the same signature, so that one table of function pointers can cover the
// family.
template <class E> std::unique_ptr<Ek_Exception> make(const char* file, int line) {
    return std::make_unique<E>(file, line, "ctx", "msg");
}

// The source must really be an E, since the cast is not checked. Copying as the concrete class
// keeps the title; copying as the base would slice it off.
template <class E> std::unique_ptr<Ek_Exception> copyOf(const Ek_Exception& source) {
    return std::make_unique<E>(static_cast<const E&>(source));
}

struct FamilyRow {
    std::unique_ptr<Ek_Exception> (*make)(const char*, int);
    std::unique_ptr<Ek_Exception> (*copy)(const Ek_Exception&);
    const char* title;
};

#define ROW(E, title) {&make<E>, &copyOf<E>, title}
// The titles are matched to the byte, including the blank before the newline that some of them
// have.
const FamilyRow kFamily[] = {
    ROW(Ek_Exception, "===> Ek_Exception\n"),
    ROW(Ek_AssertionFailed, "===> Assertion Failed\n"),
    ROW(Ek_OperationFailed, "===> Operation Failed\n"),
    ROW(Ek_BadAlloc, "===> Memory allocation failed\n"),
    ROW(Ek_OutOfRange, "===> Index out of range\n"),
    ROW(Ek_BadSize, "===> Bad array(container) size \n"),
    ROW(Ek_BadState, "===> Bad state \n"),
    ROW(Ek_BadArgument, "===> Bad argument provided \n"),
    ROW(Ek_BadFile, "===> Bad file provided \n"),
    ROW(Ek_NotImplemented, "===> Not implemented (sorry)\n"),
    ROW(Ek_UnexpectedException, "===> Exception specification violated. \n"),
    ROW(Ek_VekmathError, "===> Vekmath library error.\n"),
    ROW(Ek_ExternalException, "===> External exception thrown.\n"),
};
#undef ROW

} // namespace

TEST(EkException, ReportsOfEveryClass) {
    for (const FamilyRow& row : kFamily) {
        SCOPED_TRACE(row.title);
        const std::unique_ptr<Ek_Exception> e = row.make("a.cpp", 12);
        const std::string expected = std::string(row.title) + "File:a.cpp:12:\nContext: ctx\nMessage: msg\n\n";
        // Turned into a string at once, because the next Dump of the family overwrites the text
        // behind the pointer.
        EXPECT_EQ(std::string(e->Dump()), expected);
        EXPECT_STREQ(e->what(), "msg");
        // The accessor names do not follow the constructor's order of meaning: strContextInfo
        // gives the file and strDebugMessage gives the context.
        EXPECT_EQ(e->strContextInfo(), "a.cpp");
        EXPECT_EQ(e->strDebugMessage(), "ctx");
        EXPECT_EQ(e->strUserMessage(), "msg");

        const std::unique_ptr<Ek_Exception> copy = row.copy(*e);
        EXPECT_EQ(std::string(copy->Dump()), expected);
        EXPECT_STREQ(copy->what(), "msg");
    }
}

TEST(EkException, ReportsShareOneText) {
    const Ek_BadFile longer("/a/much/longer/path.cpp", 123456, "reading the clip", "no such file");
    const Ek_BadSize shorter("a.cpp", -5, "c", "m");
    const char* first = longer.Dump();
    const char* second = shorter.Dump();
    // The pointer from the first call now shows the second report, with nothing left over from the
    // longer one. A caller that wants to keep a report has to copy it.
    EXPECT_STREQ(first, "===> Bad array(container) size \nFile:a.cpp:-5:\nContext: c\nMessage: m\n\n");
    EXPECT_STREQ(first, second);
}

TEST(EkException, AssignmentKeepsTheClass) {
    Ek_BadSize target("a.cpp", 1, "c", "m");
    // Assigning through the base reference replaces file, line, context and message, while the
    // title still comes from the object's own class.
    Ek_Exception& asBase = target;
    asBase = Ek_BadFile("b.cpp", 2, "d", "n");
    EXPECT_STREQ(target.Dump(), "===> Bad array(container) size \nFile:b.cpp:2:\nContext: d\nMessage: n\n\n");
    EXPECT_STREQ(target.what(), "n");
}

TEST(LcamException, Report) {
    // The title is passed bare here; Dump adds the arrow and the newline.
    const LCAM_Exception e("a.cpp", -3, "ctx", "msg", "Title");
    EXPECT_STREQ(e.Dump(), "===> Title\nFile:a.cpp:-3:\nContext: ctx\nMessage: msg\n\n");
    EXPECT_STREQ(e.what(), "msg");
}

TEST(LcamException, LongReportsAreCutAt65534Characters) {
    // The fixed part is 43 characters long, so a report of 65533 characters needs a message of
    // 65490.
    const size_t frame = std::strlen("===> T\nFile:a.cpp:1:\nContext: c\nMessage: \n\n");
    // One below the limit, at it, one above it and far beyond it.
    for (const size_t length : {size_t(65533), size_t(65534), size_t(65535), size_t(200000)}) {
        const std::string message(length - frame, 'x');
        const LCAM_Exception e("a.cpp", 1, "c", message, "T");
        const char* report = e.Dump();
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(std::strlen(report), std::min(length, size_t(65534))) << length;
        // The cut removes the end of the report; its head stays whole.
        EXPECT_EQ(std::string(report, 20), "===> T\nFile:a.cpp:1:");
    }
}

TEST(LcamException, SharedBuffer) {
    // Without a buffer Dump returns null, so callers that may run during start-up must check for
    // it.
    EXPECT_EQ(reportBeforeLoad, nullptr);

    const LCAM_Exception e("a.cpp", 1, "c", "m", "T");
    const char* before = e.Dump();
    {
        // A new buffer has no report of its own yet. The braces end its life before the checks
        // that follow.
        const LCAM_ExceptionBuffer second;
        EXPECT_EQ(second.Dump(), nullptr);
        EXPECT_EQ(e.Dump(), before);
    }
    // A further buffer object neither replaced nor took the family's buffer with it.
    EXPECT_EQ(e.Dump(), before);
    EXPECT_STREQ(before, "===> T\nFile:a.cpp:1:\nContext: c\nMessage: m\n\n");
}
