// The lenshost program: finds the module through its property list, answers with its exit status whether every
// frame rendered, and refuses what it cannot use.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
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

TEST(Lenshost, RendersAPictureThatOtherToolsRead) {
    const std::string path = "/tmp/tervo_lenshost_render.png";
    const Outcome rendered = lenshost("--chart grid --size 64x48 --depth 16 --set Type=1-Parameter --set RadialK1=-0.1 "
                                      "--set FilmBackWidth=36 --set FilmBackHeight=24 --set \"Size mode=Comp size\" "
                                      "--threads 2 --frames 2 --pad 16 --output " + path);
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    EXPECT_EQ(rendered.output, path + "\n");
    EXPECT_EQ(std::system(("pngcheck -q " + path + " >/dev/null").c_str()), 0);
    FILE* identify = popen(("identify-im6.q16 -format '%w %h %z' " + path).c_str(), "r");
    ASSERT_NE(identify, nullptr);
    char line[64] = {};
    EXPECT_NE(fgets(line, sizeof line, identify), nullptr);
    EXPECT_EQ(pclose(identify), 0);
    EXPECT_STREQ(line, "64 48 16");
    std::remove(path.c_str());
}
