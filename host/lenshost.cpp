// lenshost: runs the lens effect the way a host does, on a built-in chart or a picture file, and checks every
// host resource the effect touches. Exits 0 when every frame rendered, was written and the ledger balances.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "host/frame_limits.h"
#include "host/frame_loop.h"
#include "host/lenshost_options.h"
#include "host/param_listing.h"
#include "host/picture_file.h"
#include "host/plate_file.h"
#include "host/quoted_name.h"
#include "host/replacing_file.h"
#include "host/standard_streams.h"
#include "host/stand_in_host.h"

#ifndef LENSHOST_DEFAULT_MODULE
#define LENSHOST_DEFAULT_MODULE "tervoLens.aex"
#endif

namespace {

using namespace hostsim;

// Exit codes.
constexpr int kExitFailed = 1, kExitUnbalanced = 2, kExitNoMemory = 3, kExitUsage = 64;

int usage(const std::string& why) {
    std::fprintf(stderr, "lenshost: %s\n%s(lenshost --help says more)\n", why.c_str(), lenshostUsage().c_str());
    return kExitUsage;
}

int fail(const std::string& why, int code = kExitFailed) {
    std::fprintf(stderr, "lenshost: %s\n", why.c_str());
    return code;
}

int fileFailure(const FileProblem& problem, bool verbose) {
    for (const std::string& w : problem.warnings)
        std::fprintf(stderr, "lenshost: the file library said: %s\n", w.c_str());
    std::fprintf(stderr, "lenshost: %s\n", problem.message.c_str());
    if (verbose && !problem.trace.empty())
        std::fprintf(stderr, "lenshost: image library trace:\n%s", problem.trace.c_str());
    return problem.outOfMemory ? kExitNoMemory : kExitFailed;
}

// What the libraries said about an output's temporary file, said about the user's own name.
void underGivenName(const ReplacingFile& file, FileProblem* problem) {
    problem->message = file.underGivenName(problem->message);
    problem->trace = file.underGivenName(problem->trace);
    for (std::string& w : problem->warnings) w = file.underGivenName(w);
}

// What the libraries said about the plate, its name shown as lenshost's own words show it.
void underQuotedName(const std::string& path, FileProblem* problem) {
    problem->trace = withNameQuoted(problem->trace, path);
    for (std::string& w : problem->warnings) w = withNameQuoted(w, path);
}

void printWarnings(const std::string& path, const FileProblem& problem) {
    for (const std::string& w : problem.warnings)
        std::fprintf(stderr, "lenshost: warning: %s\n", aboutFile("", path, ": " + w).c_str());
}

// A float world written to a file of integer samples: the values it cannot hold are told, never clamped silently.
void warnClamped(const std::string& path, const WorldPixels& world) {
    const std::string clamped = clampWarning(world);
    if (!clamped.empty()) std::fprintf(stderr, "lenshost: warning: %s\n", aboutFile("", path, ": " + clamped).c_str());
}

void warnOwnership(const ReplacingFile& file) {
    if (!file.ownershipNote().empty()) std::fprintf(stderr, "lenshost: warning: %s\n", file.ownershipNote().c_str());
}

// A file lenshost writes: the temporary file a run that ends early cannot remove is named in a warning.
class OutputFile : public ReplacingFile {
public:
    ~OutputFile() {
        const std::string left = discard();
        if (!left.empty()) std::fprintf(stderr, "lenshost: warning: %s\n", left.c_str());
    }
};

// Opens an output for replacing once `writable` has said its format takes the name: the exit code when it cannot
// be written, 0 when it is open. A name ending in a slash names a folder, whose format no one is asked about:
// open() refuses it first, in the words it has for the same --input.
int openOutput(OutputFile& file, const std::string& path, const std::function<bool(std::string*)>& writable) {
    std::string error;
    if (path.back() == '/' && !file.open(path, &error)) return fail(error);
    if (!writable(&error)) return fail(error, kExitUsage);
    return file.open(path, &error) ? 0 : fail(error);
}

int64_t scaled(int32_t size, const EH_Ratio& r) {
    return r.den > 0 && r.num >= 0 ? int64_t(size) * r.num / r.den : size;
}

std::string frameWords(int64_t width, int64_t height, int32_t depth) {
    return std::to_string(width) + "x" + std::to_string(height) + " " + depthText(depth);
}

WorldPixels pixelsOf(const HostWorld& world) {
    WorldPixels p;
    p.data = world.block ? world.block->data() : nullptr;
    p.width = world.world.width, p.height = world.world.height;
    p.depth = world.depth;
    p.rowBytes = uint64_t(world.world.row_bytes);
    return p;
}

// Copies rows of `rowBytes` bytes between blocks of other row spacings. Rows without bytes (a frame 0 pixels
// wide) have no block to copy from or to.
void copyRows(uint8_t* to, uint64_t toStride, const uint8_t* from, uint64_t fromStride, uint64_t rowBytes,
              int32_t height) {
    if (rowBytes == 0) return;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(to + uint64_t(y) * toStride, from + uint64_t(y) * fromStride, rowBytes);
}

int run(int argc, char** argv) {
    LenshostOptions o;
    o.module = LENSHOST_DEFAULT_MODULE;
    std::string error;
    if (!parseLenshostOptions(argc, argv, &o, &error)) return usage(error);
    ReplacingFile::removeOnInterrupt("lenshost");

    Host host;
    if (o.help) {
        printOut(lenshostHelp());
        if (host.load(o.module, &error) && host.setUp(&error))
            printOut("\nParameters (--set NAME=VALUE):\n" + parameterListing(host.definitions()));
        else
            printOut("\n(The parameters are listed once the module loads: " + error + ")\n");
        printOut(lenshostHelpEnd());
        return 0;
    }
    if (!host.load(o.module, &error)) return fail(error);
    for (const FaultSpec& f : o.faults) host.faults().add(f);
    if (o.about || o.version) {
        std::string text;
        const EH_Err code = host.about(&text);
        printOut(text + "\n");
        return code == 0 && host.ledger().balanced() ? 0 : kExitFailed;
    }
    if (!host.setUp(&error)) return fail(error);
    if (o.list) {
        printOut(parameterListing(host.definitions()));
        return host.ledger().balanced() ? 0 : kExitUnbalanced;
    }
    for (const auto& s : o.sets)
        if (!host.setParam(s.first, s.second, &error)) return fail(error, kExitUsage);

    Chart chart = Chart::Grid;
    if (o.input.empty() && !chartFromName(o.chart, &chart))
        return usage("unknown chart \"" + o.chart + "\" (grid, smooth or coords)");

    // The input's header first: its size and depth shape the worlds and the output.
    PlateInfo plate;
    if (!o.input.empty()) {
        FileProblem problem;
        const bool probed = probePlate(o.input, &plate, &problem);
        underQuotedName(o.input, &problem);
        if (!probed) return fileFailure(problem, o.verbose);
        o.width = plate.width, o.height = plate.height;
    }
    const bool depthGiven = o.depth != 0;
    const int32_t depth = depthGiven ? o.depth : !o.input.empty() ? plate.depth : o.chart == "coords" ? 32 : 8;

    const int64_t worldWidth = scaled(o.width, o.dsx), worldHeight = scaled(o.height, o.dsy);
    if (worldWidth > INT32_MAX || worldHeight > INT32_MAX || worldWidth < 0 || worldHeight < 0)
        return usage("downsampled size out of range");

    // An output that cannot be written, in its format or at this size, is refused before anything is rendered.
    OutputLayout layout;
    OutputFile output, savedInput;
    if (!o.output.empty()) {
        const int code = openOutput(output, o.output, [&](std::string* why) {
            return outputLayoutFor(o.output, depth, depthGiven, o.bits, o.input.empty() ? nullptr : &plate, &layout,
                                   why) &&
                   writerTakesFrame(o.output, layout, worldWidth, worldHeight, why);
        });
        if (code != 0) return code;
    }
    PictureFormat savedFormat = PictureFormat::Png; // from the name given, not from a link's target
    if (!o.saveInput.empty()) {
        const int code = openOutput(savedInput, o.saveInput, [&](std::string* why) {
            return pictureWritable(o.saveInput, int32_t(worldWidth), int32_t(worldHeight), &savedFormat, why);
        });
        if (code != 0) return code;
    }
    // Each file is written once: the render must not replace the saved input.
    if (output.aimedAtSameFile(savedInput))
        return fail(
            aboutFile("--save-input ", o.saveInput, aboutFile(" and --output ", o.output, " are the same file")),
            kExitUsage);
    for (const std::string& w : renderWarnings(host.definitions(), o.width, o.height))
        std::fprintf(stderr, "lenshost: warning: %s\n", w.c_str());

    // One frame (a pair of worlds) per rendering thread, filled once and reused for every frame it renders.
    FrameSetup setup;
    setup.layerWidth = o.width, setup.layerHeight = o.height;
    setup.downsampleX = o.dsx, setup.downsampleY = o.dsy;
    setup.originX = o.originX, setup.originY = o.originY;
    setup.rowPadding = o.padding;
    const int32_t threads = std::min(o.threads, o.frames);
    std::vector<std::unique_ptr<Frame>> frames;
    for (int32_t t = 0; t < threads; ++t) {
        std::unique_ptr<Frame> frame =
            host.prepareFrame(setup, int32_t(worldWidth), int32_t(worldHeight), depth, &error);
        if (!frame) return fail(error + (threads > 1 ? " (one per thread)" : ""), kExitNoMemory);
        frames.push_back(std::move(frame));
    }
    HostWorld& firstInput = frames[0]->input;
    if (!o.input.empty()) {
        FileProblem problem;
        const bool read = readPlate(plate, pixelsOf(firstInput), &problem);
        underQuotedName(o.input, &problem);
        if (!read) return fileFailure(problem, o.verbose);
        printWarnings(o.input, problem);
    } else {
        Picture picture;
        if (!makeChart(chart, int32_t(worldWidth), int32_t(worldHeight), depth, &picture, &error)) return usage(error);
        const WorldPixels to = pixelsOf(firstInput);
        copyRows(to.data, to.rowBytes, picture.bytes.data(), picture.rowBytes(), picture.rowBytes(), picture.height);
    }
    const WorldPixels filled = pixelsOf(firstInput);
    const uint64_t pixelRow = uint64_t(filled.width) * uint64_t(depth / 8) * 4;
    for (int32_t t = 1; t < threads; ++t) {
        const WorldPixels to = pixelsOf(frames[size_t(t)]->input);
        copyRows(to.data, to.rowBytes, filled.data, filled.rowBytes, pixelRow, filled.height);
    }
    if (!o.saveInput.empty()) {
        Picture picture;
        if (!makePicture(firstInput.world.width, firstInput.world.height, depth, &picture, &error)) return fail(error);
        copyRows(picture.bytes.data(), picture.rowBytes(), filled.data, filled.rowBytes, picture.rowBytes(),
                 picture.height);
        if (!writePicture(savedInput.descriptor(), savedInput.temporaryPath(), savedFormat, picture, &error))
            return fail(savedInput.underGivenName(error));
        if (!savedInput.commit(&error)) return fail(error);
        warnOwnership(savedInput);
        warnClamped(o.saveInput, filled);
        printOut(quotedName(o.saveInput) + "\n");
    }

    FrameLoopResult result = renderFrames(host, frames, o.frames, o.quiet);
    if (result.threadsRefused)
        return fail("not enough memory to start " + std::to_string(threads) + " rendering threads", kExitNoMemory);
    int status = 0;
    // A reason that repeats for frame after frame is told once, with the frames it covers.
    const std::string frameSize = frameWords(worldWidth, worldHeight, depth);
    for (const std::string& line : notRenderedLines(result.failures, [&](const FrameOutcome& f) {
             return whyNotRendered(f, host, setup, frameSize);
         }))
        std::fprintf(stderr, "lenshost: %s\n", line.c_str());
    for (const FrameOutcome& f : result.failures)
        status = f.outOfMemory() || status == kExitNoMemory ? kExitNoMemory : kExitFailed;
    for (const std::string& p : host.ledger().problems()) std::fprintf(stderr, "lenshost: ledger: %s\n", p.c_str());
    if (!host.ledger().balanced()) {
        const LedgerTotals t = host.ledger().totals();
        std::fprintf(stderr,
                     "lenshost: ledger unbalanced: suites %lld/%lld, handles %lld/%lld, parameters %lld/%lld\n",
                     (long long)t.suitesAcquired, (long long)t.suitesReleased, (long long)t.handlesMade,
                     (long long)t.handlesDisposed, (long long)t.paramsCheckedOut, (long long)t.paramsCheckedIn);
        status = status ? status : kExitUnbalanced;
    }
    const Frame& last = *frames[size_t((o.frames - 1) % threads)];
    if (!o.output.empty() && result.last.rendered) {
        if (last.output.world.width <= 0 || last.output.world.height <= 0) {
            // The frame's own size: a world without pixels is kept as 0x0 whichever side was empty.
            std::string why = aboutFile("nothing written to ", o.output,
                                        ": the rendered frame is " + std::to_string(worldWidth) + "x" +
                                            std::to_string(worldHeight) + " pixels");
            if (o.dsx.num <= 0 || o.dsx.den <= 0 || o.dsy.num <= 0 || o.dsy.den <= 0)
                why += " (the downsample factor is not a positive fraction)";
            return fail(why);
        }
        FileProblem problem;
        const bool written = writePlate(output.descriptor(), output.temporaryPath(), o.output, layout,
                                        pixelsOf(last.output), &problem);
        underGivenName(output, &problem);
        if (!written) return fileFailure(problem, o.verbose);
        printWarnings(o.output, problem);
        if (!output.commit(&error)) return fail(error);
        warnOwnership(output);
        if (!layoutStoresFloats(layout)) warnClamped(o.output, pixelsOf(last.output));
        printOut(quotedName(o.output) + "\n");
    }
    frames.clear();
    host.unload();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a file given a closed standard descriptor's number would take what is printed there.
    if (!openClosedStandardDescriptors()) {
        std::perror("lenshost: cannot open /dev/null");
        return kExitFailed;
    }
    int status = 0;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "lenshost: not enough memory\n");
        status = kExitNoMemory;
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "lenshost: %s\n", e.what());
        status = kExitFailed;
    }
    std::string why;
    if (!closeStandardOutput(&why)) {
        std::fprintf(stderr, "lenshost: %s\n", why.c_str());
        if (status == 0) status = kExitFailed;
    }
    // A warning lost to a full or closed standard error fails the run too, as in coreutils' programs.
    if (!closeStandardError() && status == 0) status = kExitFailed;
    return status;
}
