// A library call of lenshost's leaves standard error alone: the descriptor is the whole process's, and another
// thread may be writing there while the call runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/file_problem.h"

TEST(FileProblem, ALibraryCallLeavesStandardErrorAlone) {
    FILE* kept = std::tmpfile();
    ASSERT_NE(kept, nullptr);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(fileno(kept), STDERR_FILENO), STDERR_FILENO);
    hostsim::FileProblem problem;
    {
        hostsim::LibraryCall call;
        const bool said = write(STDERR_FILENO, "another thread's words\n", 23) == 23;
        call.finish(&problem);
        EXPECT_TRUE(said);
    }
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text(64, '\0');
    text.resize(size_t(std::max<ssize_t>(pread(fileno(kept), &text[0], text.size(), 0), 0)));
    std::fclose(kept);
    EXPECT_EQ(text, "another thread's words\n");
    EXPECT_TRUE(problem.warnings.empty());
    EXPECT_EQ(problem.trace, "");
}
