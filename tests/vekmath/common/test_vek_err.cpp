// Error register and trace: reports, trace mode, lookup and the out-of-memory fallbacks.
#include <gtest/gtest.h>

#include <string>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"

namespace {

std::string report_block(int n, const char* func, int code, const char* file, int line, const char* message) {
    return "\nError number " + std::to_string(n) + "\nfunc_name   = " + func + "\nerr_code    = " +
           std::to_string(code) + "\nfile_name   = " + file + "\nline_number = " + std::to_string(line) +
           "\nmessage     = " + message + "\n";
}

TEST(ErrorRegister, DefaultReporterPrintsOneBlockAndEmptiesTrace) {
    testing::internal::CaptureStderr();
    int result = vek_err_register("op_name", VEK_ERR_INCOMPATIBLE, "image/image_defs", 42, "bad size", 0);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(printed, report_block(1, "op_name", 7, "image/image_defs", 42, "bad size") +
                           "vek_err_default_reporter()\n");
    EXPECT_EQ(vek_err_get_error_count(), 0);
}

} // namespace
