// The stand-in host's own RGBA pictures at 8, 16 or 32 (float) bits per channel, and the built-in charts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostsim {

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 8; // bits per channel: 8, 16 or 32 (float)
    std::vector<uint8_t> bytes; // rows packed, four channels red, green, blue, alpha

    uint64_t pixelBytes() const { return uint64_t(depth / 8) * 4; }
    uint64_t rowBytes() const { return pixelBytes() * uint64_t(width); }
    // A channel as a fraction of full (float channels as they are).
    float channel(int32_t x, int32_t y, int c) const;
    // Stores a fraction of full, rounded and clamped for the integer depths.
    void setChannel(int32_t x, int32_t y, int c, float value);
};

// "8-bit", "16-bit" or "float", for messages.
std::string depthText(int32_t depth);

// The most pixels a picture holds.
constexpr uint64_t kLargestPicturePixels = uint64_t(1) << 28;

// Allocates a zeroed picture; false when the size or depth is refused.
bool makePicture(int32_t width, int32_t height, int32_t depth, Picture* picture, std::string* error);
// The same picture at another depth (float channels are clamped to 0..1 for the integer depths).
Picture convertDepth(const Picture& picture, int32_t depth);

// chart, its name on the command line
#define HOSTSIM_CHART_TABLE(X) \
    X(Grid, "grid")            \
    X(Smooth, "smooth")        \
    X(Coordinates, "coords")

enum class Chart {
#define HOSTSIM_CHART_ENUM(chart, name) chart,
    HOSTSIM_CHART_TABLE(HOSTSIM_CHART_ENUM)
#undef HOSTSIM_CHART_ENUM
};

bool chartFromName(const std::string& name, Chart* chart);
// Grid: a distortion grid with circles about the centre and colour wedges. Smooth: slow sinusoids in every
// channel. Coordinates (float only): red = x + 0.5 and green = y + 0.5 at every pixel, blue 0, alpha 1.
bool makeChart(Chart chart, int32_t width, int32_t height, int32_t depth, Picture* picture, std::string* error);

} // namespace hostsim
