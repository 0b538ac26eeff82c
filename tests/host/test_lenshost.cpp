// The lenshost program: finds the module through its property list, answers with its exit status whether every
// frame rendered, and refuses what it cannot use.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Outcome {
    int status;
    std::string output;
};

Outcome lenshost(const std::string& arguments) {
    const std::string command = std::string(LENSHOST) + " --module " + TERVO_LENS_MODULE + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Outcome o{-1, ""};
    if (!pipe) return o;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) o.output.append(buffer, got);
    const int raw = pclose(pipe);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

} // namespace

TEST(Lenshost, ExitStatusTellsWhetherEveryFrameRendered) {
    const Outcome about = lenshost("--about");
    EXPECT_EQ(about.status, 0);
    EXPECT_EQ(about.output, "tervo Lens 1.0.0 build 5681\n");

    const Outcome refused = lenshost("--chart smooth --size 32x24 --frames 3 --threads 2 --fail checkout-output:2:7");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("render 7"), std::string::npos) << refused.output;

    for (const char* bad : {"--depth 12", "--set Nope=1", "--set Type=7", "--fail print", "--size 0x4", "--pad 3",
                            "--chart coords --depth 8", "--frobnicate"})
        EXPECT_EQ(lenshost(bad).status, 64) << bad;
    EXPECT_EQ(lenshost("--input /nonexistent.png").status, 1);
}
