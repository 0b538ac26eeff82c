// Test programs whose cases provoke library errors on purpose (refused allocations, bad images) link this file:
// during each test the error register's reports are collected instead of printed, and they reach stderr only when
// the test fails, where they explain the failure. A test that installs a reporter of its own keeps it.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "vekmath/common/vek_err.h"

namespace {

std::mutex g_lock;
std::string g_captured;

// The default reporter's text, kept for the running test.
void capturing_reporter() {
    vek_err_lock();
    std::string text;
    const int count = vek_err_get_error_count();
    char line[512];
    for (int n = 1; n <= count; ++n) {
        const char* func_name = nullptr;
        const char* file_name = nullptr;
        const char* message = nullptr;
        int code = 0, at = 0;
        vek_err_get_error(n, &func_name, &code, &file_name, &at, &message, nullptr);
        std::snprintf(line, sizeof line, "\nError number %d\nfunc_name   = %s\nerr_code    = %d\nfile_name   = %s\n"
                      "line_number = %d\nmessage     = %s\n",
                      n, func_name ? func_name : "", code, file_name ? file_name : "", at, message ? message : "");
        text += line;
    }
    vek_err_unlock();
    std::lock_guard<std::mutex> hold(g_lock);
    g_captured += text;
}

class CapturedErrorReports : public testing::EmptyTestEventListener {
    bool installed_ = false;
    void OnTestStart(const testing::TestInfo&) override {
        std::lock_guard<std::mutex> hold(g_lock);
        g_captured.clear();
        installed_ = vek_err_get_reporter() == &vek_err_default_reporter;
        if (installed_) vek_err_set_reporter(capturing_reporter);
    }
    void OnTestEnd(const testing::TestInfo& info) override {
        if (installed_ && vek_err_get_reporter() == &capturing_reporter) vek_err_set_reporter(nullptr);
        std::lock_guard<std::mutex> hold(g_lock);
        if (info.result() && info.result()->Failed() && !g_captured.empty())
            std::fprintf(stderr, "Error reports during %s.%s:%s", info.test_suite_name(), info.name(),
                         g_captured.c_str());
        g_captured.clear();
    }
};

const bool g_appended = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new CapturedErrorReports);
    return true;
}();

} // namespace
