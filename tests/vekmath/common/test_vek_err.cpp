// Error register and trace: reports, trace mode, lookup and the out-of-memory fallbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "support/child_exit.h"
#include "support/fork_amid_threads.h"
#include "support/sanitizer_build.h"
#include "vekmath/common/vek_err_trace.h"

#if defined(TERVO_TEST_ADDRESS_SANITIZER) || defined(TERVO_TEST_THREAD_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>
#endif

namespace {

std::string report_block(int n, const char* func, int code, const char* file, int line, const char* message) {
    return "\nError number " + std::to_string(n) + "\nfunc_name   = " + func + "\nerr_code    = " +
           std::to_string(code) + "\nfile_name   = " + file + "\nline_number = " + std::to_string(line) +
           "\nmessage     = " + message + "\n";
}

const std::string kReportEnd = "vek_err_default_reporter()\n";

// One record as vek_err_get_error hands it out.
struct Fetched {
    int status = -99;
    const char* func = nullptr;
    int code = -99;
    const char* file = nullptr;
    int line = -99;
    const char* message = nullptr;
    int number = -99;
};

Fetched fetch(int n) {
    Fetched f;
    f.status = vek_err_get_error(n, &f.func, &f.code, &f.file, &f.line, &f.message, &f.number);
    return f;
}

// Every test starts and ends in the module's start state, with no injected allocation failure.
class ErrorRegister : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        vek_detail::set_allocation_failure(0);
        vek_err_set_reporter(nullptr);
        vek_err_set_trace(0);
    }
};

// After a clear the trace must be the two static spares again, so that a registration in trace mode needs
// exactly its message copy and one new front spare: a third allocation must not be asked for.
void expect_two_static_spares() {
    vek_err_flush_trace();
    vek_err_lock();
    const Vek_ErrorRecord* first = vek_err_trace_initial_head();
    EXPECT_EQ(vek_err_trace_count_spare(first), 2);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->next, nullptr);
    EXPECT_EQ(first->allocated + first->next->allocated, 0);
    EXPECT_EQ(first->message, nullptr);
    EXPECT_EQ(first->next->message, nullptr);
    vek_err_unlock();

    vek_err_set_trace(1);
    vek_detail::set_allocation_failure(3, true);
    EXPECT_EQ(vek_err_register("probe", VEK_ERR_READ, "probe_file", 1, "probe", 0), VEK_ERR_READ);
    vek_detail::set_allocation_failure(0);
    EXPECT_EQ(vek_err_get_error_count(), 1);
    vek_err_flush_trace();
}

TEST_F(ErrorRegister, DefaultReporterPrintsOneBlockAndEmptiesTrace) {
    testing::internal::CaptureStderr();
    int result = vek_err_register("op_name", VEK_ERR_INCOMPATIBLE, "image/image_defs", 42, "bad size", 0);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(printed, report_block(1, "op_name", 7, "image/image_defs", 42, "bad size") + kReportEnd);
    EXPECT_EQ(vek_err_get_error_count(), 0);
    expect_two_static_spares();
}

TEST_F(ErrorRegister, ReportOfSeveralRecordsNewestFirst) {
    vek_err_set_trace(1);
    testing::internal::CaptureStderr();
    vek_err_register("first_op", VEK_ERR_NO_MEMORY, "common/memory_stack", 10, "list", 4096);
    vek_err_register("second_op", VEK_ERR_EMPTY_IMAGE, "image/image_common", 20, "", 0);
    vek_err_register("third_op", VEK_ERR_FAILURE, "image/image_defs", 30, nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // trace mode reports nothing by itself

    testing::internal::CaptureStderr();
    vek_err_report();
    std::string printed = testing::internal::GetCapturedStderr();
    // The number field is not printed; an empty or null message ends the line right after "= ".
    EXPECT_EQ(printed, report_block(1, "third_op", 1, "image/image_defs", 30, "") +
                           report_block(2, "second_op", 23, "image/image_common", 20, "") +
                           report_block(3, "first_op", 5, "common/memory_stack", 10, "list") + kReportEnd);
    EXPECT_EQ(vek_err_get_error_count(), 3); // reporting does not clear
}

TEST_F(ErrorRegister, ReportOfEmptyTracePrintsOnlyTheLastLine) {
    testing::internal::CaptureStderr();
    vek_err_report();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kReportEnd);
    vek_err_set_trace(1);
    testing::internal::CaptureStderr();
    vek_err_default_reporter();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kReportEnd);
}

TEST_F(ErrorRegister, RecordsKeepNamesByReferenceAndCopyTheMessage) {
    vek_err_set_trace(1);
    static const char kName[] = "op";
    static const char kFile[] = "common/file";
    char message[] = "original";
    EXPECT_EQ(vek_err_register(kName, VEK_ERR_OPEN_FILE, kFile, 7, message, 0), VEK_ERR_OPEN_FILE);
    std::strcpy(message, "changed!");
    vek_err_register("null_message", VEK_ERR_READ, kFile, 8, nullptr, 0);
    vek_err_register("empty_message", VEK_ERR_WRITE, kFile, 9, "", 0);

    Fetched empty = fetch(1);
    ASSERT_NE(empty.message, nullptr);
    EXPECT_STREQ(empty.message, "");
    Fetched null_message = fetch(2);
    ASSERT_NE(null_message.message, nullptr); // a null message counts as ""
    EXPECT_STREQ(null_message.message, "");
    Fetched first = fetch(3);
    EXPECT_EQ(first.func, kName);
    EXPECT_EQ(first.file, kFile);
    EXPECT_NE(first.message, message);
    EXPECT_STREQ(first.message, "original");

    // The copy holds any path; a longer message is handed out cut to its size.
    for (size_t length : {size_t(PATH_MAX - 1), size_t(PATH_MAX), size_t(3 * PATH_MAX)}) {
        std::string long_message;
        while (long_message.size() < length) long_message += "/folder" + std::to_string(long_message.size());
        long_message.resize(length);
        vek_err_register("long_message", VEK_ERR_OPEN_FILE, kFile, 10, long_message.c_str(), 0);
        Fetched f = fetch(1);
        ASSERT_NE(f.message, nullptr);
        EXPECT_EQ(f.message, long_message.substr(0, PATH_MAX - 1)) << length;
    }
}

// A message cut to the copy's PATH_MAX - 1 bytes ends before a UTF-8 character the cut would split; bytes that are
// not UTF-8 are cut at the size.
TEST_F(ErrorRegister, LongMessageIsCutBeforeASplitCharacter) {
    const size_t room = PATH_MAX - 1;
    const struct {
        const char* name;
        size_t at; // where the bytes are put in a message of ASCII
        const char* bytes;
        size_t kept;
    } cases[] = {
        {"2-byte character across the cut", room - 1, "\xC3\xA9", room - 1},
        {"3-byte character, one byte kept", room - 1, "\xE2\x82\xAC", room - 1},
        {"3-byte character, two bytes kept", room - 2, "\xE2\x82\xAC", room - 2},
        {"4-byte character, one byte kept", room - 1, "\xF0\x9D\x84\x9E", room - 1},
        {"4-byte character, three bytes kept", room - 3, "\xF0\x9D\x84\x9E", room - 3},
        {"4-byte character ending at the cut", room - 4, "\xF0\x9D\x84\x9E", room},
        {"Latin-1 byte before the cut", room - 1, "\xE9x", room},
        {"stray continuation bytes", room - 2, "\x80\x80\x80\x80\x80", room},
        {"2-byte lead before three continuation bytes", room - 3, "\xC3\xA9\xA9\xA9", room},
    };
    for (const auto& c : cases) {
        std::string message(room + 8, 'a');
        message.replace(c.at, std::strlen(c.bytes), c.bytes);
        vek_err_set_trace(1);
        vek_err_register("long_message", VEK_ERR_OPEN_FILE, "file", 1, message.c_str(), 0);
        Fetched f = fetch(1);
        ASSERT_NE(f.message, nullptr);
        EXPECT_EQ(f.message, message.substr(0, c.kept)) << c.name;
        vek_err_set_trace(0);
    }
}

TEST_F(ErrorRegister, TraceModeNumberingAndBadNumbers) {
    vek_err_set_trace(1);
    vek_err_register("oldest", VEK_ERR_NO_MEMORY, "f1", 11, "m1", 64);
    vek_err_register("middle", VEK_ERR_ILLEGAL_ARGUMENT, "f2", 22, "m2", 0);
    vek_err_register("newest", VEK_ERR_FAILURE, "f3", 33, "m3", 0);
    EXPECT_EQ(vek_err_get_error_count(), 3);

    const struct {
        int n;
        const char* func;
        int code;
        const char* file;
        int line;
        const char* message;
        int number;
    } expected[] = {{1, "newest", 1, "f3", 33, "m3", 0},
                    {2, "middle", 32, "f2", 22, "m2", 0},
                    {3, "oldest", 5, "f1", 11, "m1", 64}};
    for (const auto& e : expected) {
        Fetched f = fetch(e.n);
        EXPECT_EQ(f.status, 0);
        EXPECT_STREQ(f.func, e.func);
        EXPECT_EQ(f.code, e.code);
        EXPECT_STREQ(f.file, e.file);
        EXPECT_EQ(f.line, e.line);
        EXPECT_STREQ(f.message, e.message);
        EXPECT_EQ(f.number, e.number);
    }
    // Null out-arguments are skipped.
    EXPECT_EQ(vek_err_get_error(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    int code_only = 0;
    EXPECT_EQ(vek_err_get_error(3, nullptr, &code_only, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(code_only, VEK_ERR_NO_MEMORY);

    // Out of range: 1003 and every out-argument untouched.
    for (int n : {0, 4, -1}) {
        Fetched f = fetch(n);
        EXPECT_EQ(f.status, VEK_ERR_BAD_ERROR_NUMBER) << n;
        EXPECT_EQ(f.func, nullptr);
        EXPECT_EQ(f.code, -99);
        EXPECT_EQ(f.file, nullptr);
        EXPECT_EQ(f.line, -99);
        EXPECT_EQ(f.message, nullptr);
        EXPECT_EQ(f.number, -99);
    }

    // Turning trace mode on again keeps the trace; vek_err_pass stacks on it, vek_err_raise starts afresh.
    vek_err_set_trace(1);
    EXPECT_EQ(vek_err_get_error_count(), 3);
    vek_err_pass("caller", "f4", 44);
    EXPECT_EQ(vek_err_get_error_count(), 4);
    vek_err_raise("fresh", VEK_ERR_READ, "f5", 55);
    EXPECT_EQ(vek_err_get_error_count(), 1);

    // Empty trace: 1004 for every number, out-arguments untouched.
    vek_err_flush_trace();
    EXPECT_EQ(vek_err_get_error_count(), 0);
    for (int n : {0, 1, 2}) {
        Fetched f = fetch(n);
        EXPECT_EQ(f.status, VEK_ERR_NO_ERRORS) << n;
        EXPECT_EQ(f.func, nullptr);
        EXPECT_EQ(f.code, -99);
        EXPECT_EQ(f.message, nullptr);
        EXPECT_EQ(f.number, -99);
    }

    // Turning trace mode off empties the trace.
    vek_err_register("again", VEK_ERR_READ, "f6", 66, "", 0);
    EXPECT_EQ(vek_err_get_error_count(), 1);
    vek_err_set_trace(0);
    EXPECT_EQ(vek_err_get_error_count(), 0);
    expect_two_static_spares();
}

int g_reporter_calls = 0;
int g_count_seen_by_reporter = -1;
void counting_reporter() {
    ++g_reporter_calls;
    g_count_seen_by_reporter = vek_err_get_error_count();
}

TEST_F(ErrorRegister, ReporterSetGetAndOff) {
    EXPECT_EQ(vek_err_get_reporter(), &vek_err_default_reporter);
    EXPECT_EQ(vek_err_set_reporter(counting_reporter), &vek_err_default_reporter);
    EXPECT_EQ(vek_err_get_reporter(), &counting_reporter);

    // Trace mode off: the reporter sees the new record, and the trace is empty afterwards.
    g_reporter_calls = 0;
    testing::internal::CaptureStderr();
    vek_err_register("op", VEK_ERR_READ, "file", 1, "m", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_reporter_calls, 1);
    EXPECT_EQ(g_count_seen_by_reporter, 1);
    EXPECT_EQ(vek_err_get_error_count(), 0);

    // Value 1 switches reporting off.
    EXPECT_EQ(vek_err_set_reporter(VEK_ERR_REPORTER_OFF), &counting_reporter);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(vek_err_get_reporter()), 1u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vek_err_register("op", VEK_ERR_WRITE, "file", 2, "m", 0), VEK_ERR_WRITE);
    vek_err_report();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_reporter_calls, 1);
    EXPECT_EQ(vek_err_get_error_count(), 0);

    // Null installs the default reporter and hands back the previous value.
    EXPECT_EQ(vek_err_set_reporter(nullptr), VEK_ERR_REPORTER_OFF);
    EXPECT_EQ(vek_err_get_reporter(), &vek_err_default_reporter);
    vek_err_set_reporter(counting_reporter);
    EXPECT_EQ(vek_err_set_reporter(nullptr), &counting_reporter);
    EXPECT_EQ(vek_err_get_reporter(), &vek_err_default_reporter);
}

// ---- out of memory inside the register ----

TEST_F(ErrorRegister, MessageCopyFails) {
    vek_err_set_trace(1);
    vek_detail::set_allocation_failure(1); // the message copy
    testing::internal::CaptureStdout();
    EXPECT_EQ(vek_err_register("reg_op", VEK_ERR_NO_MEMORY, "image/image_defs", 77, "lost message", 512),
              VEK_ERR_DEEP_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FAILED\n");

    ASSERT_EQ(vek_err_get_error_count(), 2);
    Fetched deep = fetch(1);
    EXPECT_STREQ(deep.func, "et_register_error");
    EXPECT_EQ(deep.code, VEK_ERR_DEEP_ERROR);
    EXPECT_STREQ(deep.file, "common/vek_err_trace");
    EXPECT_STREQ(deep.message, "Deep Error: Memory allocation error occured in exception module.");
    EXPECT_EQ(deep.number, 512);
    Fetched lost = fetch(2);
    EXPECT_STREQ(lost.func, "reg_op");
    EXPECT_EQ(lost.code, VEK_ERR_NO_MEMORY);
    EXPECT_STREQ(lost.file, "image/image_defs");
    EXPECT_EQ(lost.line, 77);
    EXPECT_EQ(lost.message, nullptr);
    EXPECT_EQ(lost.number, 512);

    // The absent message prints as an empty one.
    testing::internal::CaptureStderr();
    vek_err_report();
    const std::string deep_block =
        report_block(1, "et_register_error", 1001, "common/vek_err_trace", deep.line, VEK_ERR_DEEP_ERROR_MESSAGE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              deep_block + report_block(2, "reg_op", 5, "image/image_defs", 77, "") + kReportEnd);
    expect_two_static_spares();
}

TEST_F(ErrorRegister, NewFrontSpareFails) {
    vek_err_set_trace(1);
    vek_detail::set_allocation_failure(2); // message copy succeeds, the new front spare does not
    EXPECT_EQ(vek_err_register("reg_op", VEK_ERR_FILE_DATA, "f", 3, "kept", 9), VEK_ERR_DEEP_ERROR);
    ASSERT_EQ(vek_err_get_error_count(), 2);
    Fetched deep = fetch(1);
    EXPECT_STREQ(deep.func, "et_register_error");
    EXPECT_EQ(deep.code, VEK_ERR_DEEP_ERROR);
    EXPECT_STREQ(deep.message, VEK_ERR_DEEP_ERROR_MESSAGE);
    EXPECT_EQ(deep.number, 9);
    Fetched kept = fetch(2);
    EXPECT_STREQ(kept.func, "reg_op");
    EXPECT_EQ(kept.code, VEK_ERR_FILE_DATA);
    EXPECT_STREQ(kept.message, "kept");
    expect_two_static_spares();
}

TEST_F(ErrorRegister, NoSpareRecordObtainable) {
    // A fallback record leaves no spare in front, so the next registration must make spares.
    vek_err_set_trace(1);
    vek_err_register("complete", VEK_ERR_READ, "f0", 1, "whole", 0);
    vek_detail::set_allocation_failure(2);
    vek_err_register("front_fails", VEK_ERR_WRITE, "f1", 2, "m", 0);
    ASSERT_EQ(vek_err_get_error_count(), 3);

    // Nothing can be had: the front (fallback) record now carries the registering operation.
    vek_detail::set_allocation_failure(1, true);
    EXPECT_EQ(vek_err_register("starved", VEK_ERR_OPEN_FILE, "image/io/file", 99, "dropped", 123), VEK_ERR_DEEP_ERROR);
    EXPECT_EQ(vek_err_register("starved_again", VEK_ERR_OPEN_FILE, "image/io/file2", 100, "dropped", 124),
              VEK_ERR_DEEP_ERROR);
    ASSERT_EQ(vek_err_get_error_count(), 3);
    Fetched deep = fetch(1);
    EXPECT_STREQ(deep.func, "starved_again");
    EXPECT_EQ(deep.code, VEK_ERR_DEEP_ERROR);
    EXPECT_STREQ(deep.file, "image/io/file2");
    EXPECT_EQ(deep.line, 100);
    EXPECT_STREQ(deep.message, VEK_ERR_DEEP_ERROR_MESSAGE);
    EXPECT_EQ(deep.number, 124);
    EXPECT_STREQ(fetch(2).func, "front_fails");
    EXPECT_STREQ(fetch(3).func, "complete");

    // One spare obtainable, the second not: the fresh record becomes the fallback in front of the rest.
    vek_detail::set_allocation_failure(2);
    EXPECT_EQ(vek_err_register("half", VEK_ERR_READ, "f2", 5, "dropped", 0), VEK_ERR_DEEP_ERROR);
    ASSERT_EQ(vek_err_get_error_count(), 4);
    EXPECT_STREQ(fetch(1).func, "half");
    EXPECT_STREQ(fetch(2).func, "starved_again");

    // With memory back, registrations work again on top of the fallbacks.
    vek_detail::set_allocation_failure(0);
    EXPECT_EQ(vek_err_register("recovered", VEK_ERR_READ, "f3", 6, "ok", 0), VEK_ERR_READ);
    EXPECT_EQ(vek_err_get_error_count(), 5);
    EXPECT_STREQ(fetch(1).message, "ok");
    expect_two_static_spares();
}

TEST_F(ErrorRegister, FallbacksWithTraceModeOffArePrintedAndCleared) {
    // With trace mode off the static spares serve the push, so the message copy (1) and the new front
    // spare (2) are the allocations that can fail; either way the report shows both records.
    for (int failing = 1; failing <= 2; ++failing) {
        SCOPED_TRACE(failing);
        vek_detail::set_allocation_failure(failing, true);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(vek_err_register("op", VEK_ERR_READ, "f", 1, "m", 0), VEK_ERR_DEEP_ERROR);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), failing == 1 ? "FAILED\n" : "");
        vek_detail::set_allocation_failure(0);
        EXPECT_EQ(printed.rfind("\nError number 1\nfunc_name   = et_register_error\nerr_code    = 1001\n", 0), 0u)
            << printed;
        std::string second = report_block(2, "op", 35, "f", 1, failing == 1 ? "" : "m") + kReportEnd;
        ASSERT_GE(printed.size(), second.size());
        EXPECT_EQ(printed.substr(printed.size() - second.size()), second);
        EXPECT_EQ(vek_err_get_error_count(), 0);
        expect_two_static_spares();
        vek_err_set_trace(0);
    }
}

// ---- threads ----

// The default reporter prints whole reports while another thread registers and clears (the sanitizer build
// checks that no message it prints has been freed).
TEST_F(ErrorRegister, ReportWhileAnotherThreadRegisters) {
    vek_err_set_trace(1);
    vek_err_register("seed", VEK_ERR_READ, "f", 1, "a message that is printed while being replaced", 0);
    std::atomic<bool> done{false};
#if defined(TERVO_TEST_ADDRESS_SANITIZER) || defined(TERVO_TEST_THREAD_SANITIZER)
    // Sanitizer reports go to the real stderr, not into the capture below.
    static const int report_fd = dup(2);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(report_fd)));
#endif
    testing::internal::CaptureStderr();
    std::thread registrar([&done] {
        for (int i = 0; i < 400; ++i) {
            vek_err_raise("racer", VEK_ERR_READ, "f", i, "a message that is printed while being replaced");
            vek_err_pass("racer_caller", "f", i);
        }
        done = true;
    });
    for (int i = 0; i < 50 || !done.load(); ++i) vek_err_default_reporter();
    registrar.join();
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find(kReportEnd), std::string::npos);
    EXPECT_EQ(printed.find("**** vek_err_get_error unsuccessful"), std::string::npos);
    EXPECT_EQ(vek_err_get_error_count(), 2);
}

// A thread held quiet drops its own registrations and clears: the trace keeps its records and the reporter is not
// called. Another thread meanwhile registers as ever, and the quiet thread registers again once it lets go.
std::atomic<int> g_quiet_test_reports{0};

TEST_F(ErrorRegister, AQuietThreadLeavesTheRegisterAsItWas) {
    std::atomic<int>& reports = g_quiet_test_reports;
    reports = 0;
    vek_err_set_reporter([] { ++g_quiet_test_reports; });
    EXPECT_EQ(vek_err_set_thread_quiet(1), 0);
    EXPECT_EQ(vek_err_raise("dropped", VEK_ERR_READ, "f", 1), VEK_ERR_READ);
    EXPECT_EQ(reports, 0);
    vek_err_set_trace(1);
    std::thread([] { vek_err_register("other_thread", VEK_ERR_WRITE, "f", 2, "kept", 0); }).join();
    vek_err_raise("dropped", VEK_ERR_READ, "f", 3);
    vek_err_flush_trace();
    EXPECT_EQ(vek_err_get_error_count(), 1);
    EXPECT_STREQ(fetch(1).func, "other_thread");
    EXPECT_EQ(vek_err_set_thread_quiet(0), 1);
    vek_err_pass("heard", "f", 4);
    EXPECT_EQ(vek_err_get_error_count(), 2);
    vek_err_set_trace(0);
    vek_err_register("heard", VEK_ERR_READ, "f", 5, "", 0);
    EXPECT_EQ(reports, 1);
}

constexpr int kRacingThreads = 8, kRacingRounds = 2000;

std::string racing_message(int thread, int round) {
    return "thread " + std::to_string(thread) + " error " + std::to_string(round);
}

// A host's reporter that reads the trace: with the trace off each registration reports and then clears, and
// another thread's clear may come between a lookup and the reading of its message. Every copy it reads must be
// a message one of the racing threads registered, whole.
std::atomic<long> g_messages_read{0};
std::atomic<long> g_strangers_read{0};
void checking_reporter() {
    const int count = vek_err_get_error_count();
    for (int n = 1; n <= count; ++n) {
        const char* message = nullptr;
        if (vek_err_get_error(n, nullptr, nullptr, nullptr, nullptr, &message, nullptr) != 0 || !message) continue;
        int thread = -1, round = -1;
        const bool registered = std::sscanf(message, "thread %d error %d", &thread, &round) == 2 && thread >= 0 &&
                                thread < kRacingThreads && round >= 0 && round < kRacingRounds &&
                                racing_message(thread, round) == message;
        ++(registered ? g_messages_read : g_strangers_read);
    }
}

// The message handed out stays this thread's until its next lookup, whatever other threads register or clear (a
// report may still show another thread's record, or none).
TEST_F(ErrorRegister, ThreadsRegisteringUnderAReadingReporter) {
    vek_err_set_reporter(checking_reporter);
    g_messages_read = 0;
    g_strangers_read = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kRacingThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kRacingRounds; ++i)
                vek_err_raise("racer", VEK_ERR_FAILURE, "f", i, racing_message(t, i).c_str(), i);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(g_strangers_read, 0);
    EXPECT_GT(g_messages_read, 0);
    EXPECT_EQ(vek_err_get_error_count(), 0);
}

std::atomic<int> g_first_reporter_calls{0};
std::atomic<int> g_second_reporter_calls{0};
void first_reporter() { ++g_first_reporter_calls; }
void second_reporter() { ++g_second_reporter_calls; }

// A host may change the reporter while another thread reports: every report calls one of the installed
// reporters whole (the thread-sanitizer build checks the exchange itself).
TEST_F(ErrorRegister, ReporterChangedWhileAnotherThreadReports) {
    constexpr int kReports = 2000;
    vek_err_set_reporter(first_reporter);
    std::atomic<bool> done{false};
    std::thread registrar([&done] {
        for (int i = 0; i < kReports; ++i) vek_err_raise("racer", VEK_ERR_READ, "f", i);
        done = true;
    });
    for (int swaps = 0; !done.load(); ++swaps) vek_err_set_reporter(swaps % 2 ? first_reporter : second_reporter);
    registrar.join();
    EXPECT_EQ(g_first_reporter_calls + g_second_reporter_calls, kReports);
}

// ---- forks ----

// A child that registers and looks up its error: true when it finds it whole.
bool child_registers_and_finds() {
    vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
    vek_err_set_trace(1);
    vek_err_raise("child", VEK_ERR_WRITE, "c", 2, "the child's own");
    const Fetched f = fetch(1);
    return vek_err_get_error_count() == 1 && f.status == 0 && f.code == VEK_ERR_WRITE &&
           std::string(f.message) == "the child's own";
}

// Holds the register around its lookups, as the default reporter does, and prints nothing.
void locking_reporter() {
    vek_err_lock();
    for (int n = 1; n <= vek_err_get_error_count(); ++n) fetch(n);
    vek_err_unlock();
}

// Children forked while other threads register, look up and print through a reporter that holds the register:
// each registers and looks up its own error, however a thread of its parent held the register at the fork.
TEST(ForkAmidThreads, EachChildRegistersAndLooksUp) {
    const test_fork::LockCase cases[] = {
        {"registrations and lookups",
         [] {
             vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
             vek_err_set_trace(0);
         },
         [] {
             vek_err_raise("busy", VEK_ERR_READ, "f", 1, "a thread of the parent");
             vek_err_get_error_count();
         },
         child_registers_and_finds},
        {"a reporter holding the register", [] { vek_err_set_reporter(locking_reporter); },
         [] { vek_err_raise("busy", VEK_ERR_READ, "f", 1, "reported"); }, child_registers_and_finds},
    };
    EXPECT_EQ(test_fork::children_forked_amid_busy_threads({std::begin(cases), std::end(cases)}), "");
}

// The forking thread itself holds the register (a reporter that forks): the child releases it and registers.
TEST_F(ErrorRegister, AChildForkedWhileItsThreadHoldsTheRegisterReleasesIt) {
    vek_err_lock();
    vek_err_lock();
    const pid_t child = fork();
    if (child == 0) {
        vek_err_unlock();
        vek_err_unlock();
        test_child::child_exit(child_registers_and_finds() ? 0 : 1);
    }
    vek_err_unlock();
    vek_err_unlock();
    ASSERT_GT(child, 0);
    const int status = test_fork::ended_within(child, 5);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
