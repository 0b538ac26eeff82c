// lenshost's limits from the file's side: a plate whose header claims more than its bytes hold is refused as
// truncated before any world is sized from it, in the same words for every format.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/host/lenshost_runner.h"

namespace {

// The sanitizers reserve more address space than a memory limit leaves: there the runs go without one.
std::string memoryLimit() { return sanitized() ? "" : "ulimit -v 6000000; "; }

bool make(const std::string& commands) { return std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0; }

// A copy of `from` changed by `edit`.
void editCopy(const std::string& from, const std::string& to, const std::function<void(std::string&)>& edit) {
    std::string bytes = contents(from);
    ASSERT_FALSE(bytes.empty()) << from;
    edit(bytes);
    putFile(to, bytes);
}

// The first frame header (baseline or progressive) of a JPEG file made to claim `side` x `side`.
void claimSides(std::string& jpeg, unsigned side) {
    size_t at = 2;
    while (at + 9 < jpeg.size() && uint8_t(jpeg[at + 1]) != 0xC0 && uint8_t(jpeg[at + 1]) != 0xC2)
        at += 2 + (uint8_t(jpeg[at + 2]) << 8 | uint8_t(jpeg[at + 3]));
    ASSERT_LT(at + 9, jpeg.size());
    for (int k : {5, 7}) jpeg[at + k] = char(side >> 8), jpeg[at + k + 1] = char(side & 0xff);
}

// An 8-bit grey uncompressed TIFF of `width` x `height` in one strip, its directory before the pixels, of
// which only `kept` bytes are in the file.
std::string cutGreyTiff(uint32_t width, uint32_t height, uint32_t kept) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const uint32_t count = 9, pixels = 8 + 2 + 12 * count + 4;
    const Entry entries[count] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 1},
                                  {262, 3, 1},     {273, 4, pixels}, {277, 3, 1},      {278, 4, height},
                                  {279, 4, width * height}};
    std::string b = "II*";
    b += '\0';
    auto put = [&b](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) b += char((v >> (8 * k)) & 0xff);
    };
    put(8, 4), put(count, 2);
    for (const Entry& e : entries) put(e.tag, 2), put(e.type, 2), put(1, 4), put(e.value, 4);
    put(0, 4);
    for (uint32_t k = 0; k < kept; ++k) b += char(k);
    return b;
}

} // namespace

// A cut JPEG of a few hundred bytes claiming 65,500 x 65,500 would need worlds of 17 GB: under a memory limit
// far below that, the plate is still named truncated, not a want of memory. An uncompressed TIFF, a DPX file
// and netpbm files of other maxvals cut short say the same.
TEST(LenshostLimits, PlatesShorterThanTheirFramesAreTruncated) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_TRUE(make("cd " + s + " && convert-im6.q16 -size 64x48 gradient:red-blue -quality 90 small.jpg && " +
                     "convert-im6.q16 -size 64x48 gradient:red-blue -depth 10 plain.dpx"));
    editCopy(s + "small.jpg", s + "claim.jpg", [](std::string& b) {
        claimSides(b, 65500);
        b.resize(b.size() - 4);
    });
    ASSERT_LT(contents(s + "claim.jpg").size(), 4096u);
    editCopy(s + "plain.dpx", s + "cut.dpx", [](std::string& b) { b.resize(b.size() * 2 / 3); });
    putFile(s + "cut.tif", cutGreyTiff(64, 48, 64 * 32));
    // Maxvals other than 255 go to the host's own netpbm reader, which sizes its picture from the header too.
    putFile(s + "claim16.ppm", "P6 32000 32000 65535\n" + std::string(100, '\x40'));
    putFile(s + "claim15.pgm", "P5 32000 32000 15\n" + std::string(100, '\x07'));

    for (const char* plate : {"claim.jpg", "cut.tif", "cut.dpx", "claim16.ppm", "claim15.pgm"}) {
        const std::string output = s + plate + ".png";
        const Outcome o = runCommand(memoryLimit() + std::string(LENSHOST) + " --module " +
                                     TERVO_LENS_MODULE + " --quiet --input " + s + plate + " --output " + output);
        EXPECT_EQ(o.status, 1) << plate << ": " << o.output;
        EXPECT_NE(o.output.find(std::string(plate) + ": the file is truncated"), std::string::npos)
            << plate << ": " << o.output;
        EXPECT_FALSE(exists(output)) << plate;
    }
}

// A frame whose every side the writer takes but whose file it cannot hold is refused before rendering, in words
// that say so.
TEST(LenshostLimits, FramesTooLargeForTheirFile) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string output = scratch.path + "/big.dpx";
    const Outcome o = lenshost("--quiet --chart grid --size 40000x30000 --output " + output);
    EXPECT_EQ(o.status, 64) << o.output;
    EXPECT_NE(o.output.find("the DPX writer takes frames of fewer pixels, and this frame is 40000x30000 pixels"),
              std::string::npos)
        << o.output;
    EXPECT_FALSE(exists(output));
}

// lenshost's own netpbm reader (maxvals other than 255) takes pictures of any shape up to its pixel limit,
// however long a side; a whole file of more pixels is refused at the probe, in words that say so.
TEST(LenshostLimits, OwnNetpbmReaderTakesAnyShapeUpToItsPixelLimit) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    putFile(s + "wide.ppm", "P6 40000 2 65535\n" + std::string(40000 * 2 * 6, '\x40'));
    // Sparse: as long as its pixels, with no disk spent on them.
    const std::string header = "P6 20000 20000 65535\n";
    putFile(s + "large.ppm", header);
    ASSERT_EQ(truncate((s + "large.ppm").c_str(), off_t(header.size() + uint64_t(20000) * 20000 * 6)), 0);

    const auto run = [&s](const std::string& plate) {
        return runCommand(memoryLimit() + std::string(LENSHOST) + " --module " + TERVO_LENS_MODULE +
                          " --quiet --set FilmBackWidth=36 --set FilmBackHeight=24 --set \"Size mode=Comp size\" "
                          "--input " + s + plate + " --output " + s + plate + ".png");
    };
    const Outcome wide = run("wide.ppm");
    EXPECT_EQ(wide.status, 0) << wide.output;
    EXPECT_TRUE(exists(s + "wide.ppm.png"));
    const Outcome large = run("large.ppm");
    EXPECT_EQ(large.status, 1) << large.output;
    EXPECT_NE(large.output.find("large.ppm: the picture is 20000x20000 pixels, and lenshost's own netpbm reader "
                                "takes up to 268435456 pixels"),
              std::string::npos)
        << large.output;
    EXPECT_FALSE(exists(s + "large.ppm.png"));
}

// The chart's pixel limit is named where a size passes it and in the help, by the picture module that keeps it.
TEST(LenshostLimits, TheChartsPixelLimitIsNamed) {
    const Outcome o = lenshost("--quiet --chart grid --size 32768x32769");
    EXPECT_EQ(o.status, 64) << o.output;
    EXPECT_NE(o.output.find("picture size out of range: 32768x32769 is 1073774592 pixels, and a picture holds up "
                            "to 268435456"),
              std::string::npos)
        << o.output;
    const Outcome help = lenshost("--help");
    EXPECT_NE(help.output.find("--size WxH         the chart's size (1920x1080 by default), of up to 268435456 pixels"),
              std::string::npos)
        << help.output;
}

// lenshost run in `folder` with none but the standard descriptors open and a limit of `limit` descriptors (as
// prlimit --nofile sets it from a shell that holds no others): its exit status and its words.
Outcome lenshostWithDescriptors(const std::string& folder, int limit, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {LENSHOST, "--module", TERVO_LENS_MODULE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int ends[2];
    if (pipe(ends) != 0) return {-1, "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        const struct rlimit descriptors = {rlim_t(limit), rlim_t(limit)};
        if (dup2(ends[1], 1) < 0 || dup2(ends[1], 2) < 0 || close_range(3, ~0U, 0) != 0 ||
            chdir(folder.c_str()) != 0 || setrlimit(RLIMIT_NOFILE, &descriptors) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ends[1]);
    Outcome o{-1, child > 0 ? readAll(ends[0]) : "no child"};
    close(ends[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) o.status = WEXITSTATUS(status);
    return o;
}

// With the descriptors about to run out, a plate is rendered or its read fails with the system's words ("Too many
// open files"), never with a verdict on the file: a copy the library cannot make is no fault of the file.
TEST(LenshostLimits, DescriptorsThatRunOutAreNoVerdictOnThePlate) {
    // The sanitizers' runtime makes a pipe to look at memory, and reports objects as broken where it cannot.
    if (sanitized()) GTEST_SKIP() << "the sanitizers need descriptors of their own";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::vector<std::string> lens = {"--quiet", "--set", "FilmBackWidth=36", "--set", "FilmBackHeight=27",
                                           "--set", "Type=1-Parameter", "--set", "RadialK1=0.1",
                                           "--set", "Size mode=Comp size"};
    const auto run = [&](int limit, const std::vector<std::string>& arguments) {
        std::vector<std::string> all = lens;
        all.insert(all.end(), arguments.begin(), arguments.end());
        return lenshostWithDescriptors(scratch.path, limit, all);
    };
    const std::vector<std::string> plates = {"plate.png", "plate.tif", "plate.dpx", "plate.jpg", "deep.ppm"};
    for (size_t k = 0; k + 1 < plates.size(); ++k)
        ASSERT_EQ(run(64, {"--chart", "grid", "--size", "64x48", "--output", plates[k]}).status, 0) << plates[k];
    ASSERT_TRUE(make("cd " + scratch.path + " && convert-im6.q16 plate.png -depth 16 deep.ppm")); // the host's reader
    int rendered = 0, refused = 0;
    for (const std::string& plate : plates)
        for (int n = 4; n <= 12; ++n) {
            const std::string at = plate + " at " + std::to_string(n) + " descriptors";
            std::remove((scratch.path + "/out.png").c_str());
            const Outcome o = run(n, {"--input", plate, "--output", "out.png"});
            if (o.status == 0) {
                ++rendered;
                EXPECT_TRUE(exists(scratch.path + "/out.png")) << at;
                continue;
            }
            ++refused;
            EXPECT_EQ(o.status, 1) << at << ": " << o.output;
            EXPECT_NE(o.output.find("Too many open files"), std::string::npos) << at << ": " << o.output;
            for (const char* verdict : {"not a readable", "damaged", "truncated", "empty", "known format"})
                EXPECT_EQ(o.output.find(verdict), std::string::npos) << at << ": " << o.output;
        }
    EXPECT_GT(rendered, 0);
    EXPECT_GT(refused, 0);
}
