// lenshost: runs the lens effect the way a host does, on a built-in chart or a picture file, and checks every
// host resource the effect touches. Exits 0 when every frame rendered and the ledger balances.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/picture_file.h"
#include "host/plate_file.h"
#include "host/stand_in_host.h"

#ifndef LENSHOST_DEFAULT_MODULE
#define LENSHOST_DEFAULT_MODULE "tervoLens.aex"
#endif

namespace {

const char kUsage[] =
    "usage: lenshost [--module PATH] [--chart grid|smooth|coords | --input FILE] [--size WxH]\n"
    "                [--depth 8|16|32] [--set NAME=VALUE]... [--downsample N/D[,N/D]] [--origin X,Y]\n"
    "                [--pad BYTES] [--frames N] [--threads N] [--fail KNOB:N|every:CODE]...\n"
    "                [--output FILE] [--save-input FILE] [--about] [--list]\n";

struct Options {
    std::string module = LENSHOST_DEFAULT_MODULE;
    std::string chart = "grid";
    std::string input;
    int32_t width = 1920, height = 1080;
    bool sizeGiven = false;
    int32_t depth = 8;
    std::vector<std::pair<std::string, std::string>> sets;
    EH_Ratio dsx{1, 1}, dsy{1, 1};
    int32_t originX = 0, originY = 0;
    int32_t padding = 0;
    int32_t frames = 1;
    int32_t threads = 1;
    std::vector<hostsim::FaultSpec> faults;
    std::string output, saveInput;
    bool aboutOnly = false, list = false;
};

bool parseInt(const char* text, long lo, long hi, int32_t* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < lo || v > hi) return false;
    *value = int32_t(v);
    return true;
}

bool parsePair(const std::string& text, char separator, int32_t* a, int32_t* b, long lo) {
    const size_t at = text.find(separator);
    return at != std::string::npos && parseInt(text.substr(0, at).c_str(), lo, INT32_MAX, a) &&
           parseInt(text.substr(at + 1).c_str(), lo, INT32_MAX, b);
}

bool parseRatio(const std::string& text, EH_Ratio* ratio) {
    // Any 32-bit numerator and denominator: refusing zero or negative factors is the effect's job.
    const size_t at = text.find('/');
    return at != std::string::npos && parseInt(text.substr(0, at).c_str(), INT32_MIN, INT32_MAX, &ratio->num) &&
           parseInt(text.substr(at + 1).c_str(), INT32_MIN, INT32_MAX, &ratio->den);
}

int usage(const std::string& why) {
    std::fprintf(stderr, "lenshost: %s\n%s", why.c_str(), kUsage);
    return 64;
}

int64_t scaled(int32_t size, const EH_Ratio& r) {
    return r.den > 0 && r.num >= 0 ? int64_t(size) * r.num / r.den : size;
}

// Nearest-neighbour resampling of a picture file to the downsampled world size.
hostsim::Picture resampled(const hostsim::Picture& p, int32_t width, int32_t height) {
    if (p.width == width && p.height == height) return p;
    hostsim::Picture out;
    std::string ignored;
    hostsim::makePicture(width, height, p.depth, &out, &ignored);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                out.setChannel(x, y, c,
                               p.channel(int32_t(int64_t(x) * p.width / width), int32_t(int64_t(y) * p.height / height), c));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--about") o.aboutOnly = true;
        else if (a == "--list") o.list = true;
        else if (!(v = value())) return usage(a + " needs a value");
        else if (a == "--module") o.module = v;
        else if (a == "--chart") o.chart = v;
        else if (a == "--input") o.input = v;
        else if (a == "--size") {
            if (!parsePair(v, 'x', &o.width, &o.height, 1)) return usage("--size takes WxH");
            o.sizeGiven = true;
        } else if (a == "--depth") {
            if (!parseInt(v, 8, 32, &o.depth) || (o.depth != 8 && o.depth != 16 && o.depth != 32))
                return usage("--depth takes 8, 16 or 32");
        } else if (a == "--set") {
            const char* eq = std::strchr(v, '=');
            if (!eq) return usage("--set takes NAME=VALUE");
            o.sets.emplace_back(std::string(v, eq), std::string(eq + 1));
        } else if (a == "--downsample") {
            const std::string s = v;
            const size_t comma = s.find(',');
            if (!parseRatio(s.substr(0, comma), &o.dsx) ||
                !parseRatio(comma == std::string::npos ? s : s.substr(comma + 1), &o.dsy))
                return usage("--downsample takes N/D or N/D,N/D");
        } else if (a == "--origin") {
            if (!parsePair(v, ',', &o.originX, &o.originY, -1000000)) return usage("--origin takes X,Y");
        } else if (a == "--pad") {
            if (!parseInt(v, 0, 1 << 20, &o.padding) || o.padding % 4) return usage("--pad takes a multiple of 4");
        } else if (a == "--frames") {
            if (!parseInt(v, 1, 100000, &o.frames)) return usage("--frames takes a count");
        } else if (a == "--threads") {
            if (!parseInt(v, 1, 256, &o.threads)) return usage("--threads takes a count");
        } else if (a == "--fail") {
            hostsim::FaultSpec spec;
            std::string why;
            if (!hostsim::parseFaultSpec(v, &spec, &why)) return usage(why);
            o.faults.push_back(spec);
        } else if (a == "--output") o.output = v;
        else if (a == "--save-input") o.saveInput = v;
        else return usage("unknown option " + a);
    }

    hostsim::Host host;
    std::string error;
    if (!host.load(o.module, &error)) {
        std::fprintf(stderr, "lenshost: %s\n", error.c_str());
        return 1;
    }
    for (const hostsim::FaultSpec& f : o.faults) host.faults().add(f);
    if (o.aboutOnly) {
        std::string text;
        const EH_Err code = host.about(&text);
        std::printf("%s\n", text.c_str());
        return code == 0 && host.ledger().balanced() ? 0 : 1;
    }
    if (!host.setUp(&error)) {
        std::fprintf(stderr, "lenshost: %s\n", error.c_str());
        return 1;
    }
    if (o.list)
        for (const hostsim::ParamDefinition& p : host.definitions())
            std::printf("%2d %-16s %s\n", p.def.id, p.def.name, p.choices.c_str());
    for (const auto& s : o.sets)
        if (!host.setParam(s.first, s.second, &error)) {
            std::fprintf(stderr, "lenshost: %s\n", error.c_str());
            return 64;
        }

    // An output the library cannot write is refused before any rendering.
    uint32_t outputFormat = 0, outputImageFormat = 0, outputType = 0;
    if (!o.output.empty() && (!hostsim::plateFormatFromName(o.output, &outputFormat, &error) ||
                              !hostsim::plateLayoutFor(outputFormat, o.depth, &outputImageFormat, &outputType,
                                                       &error))) {
        std::fprintf(stderr, "lenshost: %s\n", error.c_str());
        return 64;
    }
    hostsim::Picture layer;
    if (!o.input.empty()) {
        if (!hostsim::readPlate(o.input, o.depth, &layer, &error)) {
            std::fprintf(stderr, "lenshost: %s\n", error.c_str());
            return 1;
        }
        o.width = layer.width, o.height = layer.height;
    }
    const int64_t worldWidth = scaled(o.width, o.dsx), worldHeight = scaled(o.height, o.dsy);
    if (worldWidth > INT32_MAX || worldHeight > INT32_MAX || worldWidth < 0 || worldHeight < 0)
        return usage("downsampled size out of range");
    hostsim::Picture picture;
    if (!o.input.empty()) {
        picture = resampled(layer, int32_t(worldWidth), int32_t(worldHeight));
    } else {
        hostsim::Chart chart;
        if (!hostsim::chartFromName(o.chart, &chart)) return usage("unknown chart " + o.chart);
        if (!hostsim::makeChart(chart, int32_t(worldWidth), int32_t(worldHeight), o.depth, &picture, &error))
            return usage(error);
    }
    if (!o.saveInput.empty()) {
        if (!hostsim::writePicture(o.saveInput, picture, &error)) {
            std::fprintf(stderr, "lenshost: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", o.saveInput.c_str());
    }

    hostsim::FrameSetup setup;
    setup.layerWidth = o.width, setup.layerHeight = o.height;
    setup.downsampleX = o.dsx, setup.downsampleY = o.dsy;
    setup.originX = o.originX, setup.originY = o.originY;
    setup.rowPadding = o.padding;
    std::vector<std::unique_ptr<hostsim::Frame>> frames(size_t(o.frames));
    for (int32_t f = 0; f < o.frames; ++f) {
        setup.time = f * hostsim::Host::kTimeStep;
        frames[size_t(f)] = host.prepareFrame(setup, picture, &error);
        if (!frames[size_t(f)]) {
            std::fprintf(stderr, "lenshost: %s\n", error.c_str());
            return 1;
        }
    }
    // N frames at once through the one loaded module.
    std::vector<std::thread> workers;
    for (int32_t t = 0; t < o.threads; ++t)
        workers.emplace_back([&, t] {
            for (int32_t f = t; f < o.frames; f += o.threads) host.render(*frames[size_t(f)]);
        });
    for (std::thread& w : workers) w.join();

    int status = 0;
    for (const auto& frame : frames)
        if (!frame->rendered()) {
            std::fprintf(stderr, "lenshost: frame at time %d not rendered: pre-render %d, render %d%s%s\n",
                         frame->setup.time, frame->preRenderCode, frame->renderCode,
                         frame->message.empty() ? "" : ", message: ", frame->message.c_str());
            status = 1;
        }
    for (const std::string& p : host.ledger().problems()) std::fprintf(stderr, "lenshost: ledger: %s\n", p.c_str());
    if (!host.ledger().balanced()) {
        const hostsim::LedgerTotals t = host.ledger().totals();
        std::fprintf(stderr,
                     "lenshost: ledger unbalanced: suites %lld/%lld, handles %lld/%lld, parameters %lld/%lld\n",
                     (long long)t.suitesAcquired, (long long)t.suitesReleased, (long long)t.handlesMade,
                     (long long)t.handlesDisposed, (long long)t.paramsCheckedOut, (long long)t.paramsCheckedIn);
        status = status ? status : 2;
    }
    if (!o.output.empty() && frames.back()->rendered()) {
        if (!hostsim::writePlate(o.output, outputFormat, host.output(*frames.back()), &error)) {
            std::fprintf(stderr, "lenshost: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", o.output.c_str());
    }
    frames.clear();
    host.unload();
    return status;
}
