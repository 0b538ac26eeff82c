// Host pictures and the built-in charts.
#include "host/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hostsim {

namespace {

// Makes RGBA pictures in memory, moves samples in and out of them as float fractions, and fills
// them with computed test charts. makeChart has makePicture allocate the pixels, then gets four
// floats per pixel from the chosen chart and stores them through setChannel. That call and channel
// hold the byte layout of the three depths, so the charts and convertDepth work in fractions
// alone. The names here and the Chart enum expand from one table, so an index into this array is
// also the enum's value.
const char* const kChartNames[] = {
#define HOSTSIM_CHART_NAME(chart, name) name,
    HOSTSIM_CHART_TABLE(HOSTSIM_CHART_NAME)
#undef HOSTSIM_CHART_NAME
};

constexpr float kPi = 3.14159265358979f;

// Hue (0..1) to a saturated colour.
void hueColour(float hue, float rgb[3]) {
    for (int c = 0; c < 3; ++c) {
        // Adding 1 keeps the argument of fmod positive, as fmod would return a negative remainder
        // for a negative one. Hue 0 gives h = 0, 4 and 2, hence 1, 0, 0: red.
        const float h = std::fmod(hue + 1.0f - float(c) / 3.0f, 1.0f) * 6.0f;
        rgb[c] = std::clamp(std::fabs(h - 3.0f) - 1.0f, 0.0f, 1.0f);
    }
}

// Paints in layers, the later over the earlier: background, wedges, rings, lines. At 512x512 the
// spacing is 32, the lines are 2 pixels thick and the rings lie 64 apart.
void gridPixel(int32_t x, int32_t y, int32_t width, int32_t height, float rgba[4]) {
    const float spacing = float(std::max(8, std::min(width, height) / 16));
    const float cx = float(width) * 0.5f, cy = float(height) * 0.5f;
    const float px = float(x) + 0.5f - cx, py = float(y) + 0.5f - cy;
    const float radius = std::sqrt(px * px + py * py);
    const float thickness = std::max(1.0f, spacing / 16.0f);
    float rgb[3] = {0.12f, 0.12f, 0.14f};
    if (radius < std::min(width, height) * 0.18f) {
        // An angle of exactly pi gives sector 12, so hue 1, which hueColour wraps to the same red
        // as sector 0.
        const float sector = std::floor((std::atan2(py, px) + kPi) / (2 * kPi) * 12.0f);
        hueColour(sector / 12.0f, rgb);
    }
    const float ring = std::fmod(radius, spacing * 2.0f);
    if (ring < thickness) rgb[0] = 1.0f, rgb[1] = 0.85f, rgb[2] = 0.1f;
    // The shift puts a line on the centre: at 500x500 the spacing is 31 and the shift 250 - 248 =
    // 2, so lines start at 2, 33 and on to 250. Left of the shift fmod is negative, which the test
    // for gx >= 0 keeps from counting as a line.
    const float gx = std::fmod(float(x) - (cx - spacing * std::floor(cx / spacing)), spacing);
    const float gy = std::fmod(float(y) - (cy - spacing * std::floor(cy / spacing)), spacing);
    if ((gx >= 0 && gx < thickness) || (gy >= 0 && gy < thickness)) rgb[0] = rgb[1] = rgb[2] = 0.95f;
    rgba[0] = rgb[0], rgba[1] = rgb[1], rgba[2] = rgb[2], rgba[3] = 1.0f;
}

// The colours swing 0.4 about 0.5, so they stay within 0.1 to 0.9 and no depth clips them.
void smoothPixel(int32_t x, int32_t y, int32_t width, int32_t height, float rgba[4]) {
    const float u = (float(x) + 0.5f) / float(width), v = (float(y) + 0.5f) / float(height);
    rgba[0] = 0.5f + 0.4f * std::sin(2 * kPi * 1.5f * u);
    rgba[1] = 0.5f + 0.4f * std::cos(2 * kPi * 1.25f * v);
    rgba[2] = 0.5f + 0.4f * std::sin(2 * kPi * (u + v));
    rgba[3] = 1.0f;
}

} // namespace

std::string depthText(int32_t depth) { return depth == 32 ? "float" : std::to_string(depth) + "-bit"; }

float Picture::channel(int32_t x, int32_t y, int c) const {
    const uint64_t at = uint64_t(y) * rowBytes() + uint64_t(x) * pixelBytes();
    if (depth == 8) return float(bytes[at + c]) / 255.0f;
    if (depth == 16) {
        // Samples wider than a byte lie in the machine's own byte order; memcpy reads them from
        // the byte buffer whatever their alignment.
        uint16_t v;
        std::memcpy(&v, &bytes[at + 2 * c], 2);
        return float(v) / 65535.0f;
    }
    float v;
    std::memcpy(&v, &bytes[at + 4 * c], 4);
    return v;
}

void Picture::setChannel(int32_t x, int32_t y, int c, float value) {
    const uint64_t at = uint64_t(y) * rowBytes() + uint64_t(x) * pixelBytes();
    if (depth == 32) {
        std::memcpy(&bytes[at + 4 * c], &value, 4);
        return;
    }
    // NaN is caught first because clamp would pass it on to lround, which has no defined result
    // for it. At 8 bits 0.5 becomes 127.5 and is stored as 128.
    const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    if (depth == 8) {
        bytes[at + c] = uint8_t(std::lround(clamped * 255.0f));
    } else {
        const uint16_t v = uint16_t(std::lround(clamped * 65535.0f));
        std::memcpy(&bytes[at + 2 * c], &v, 2);
    }
}

bool makePicture(int32_t width, int32_t height, int32_t depth, Picture* picture, std::string* error) {
    if (depth != 8 && depth != 16 && depth != 32) {
        *error = "depth must be 8, 16 or 32";
        return false;
    }
    // The signs are tested before the casts, which would turn a negative side into a huge one.
    // 20000x20000 is 400000000 pixels, over the limit of 268435456; a side of 0 passes and gives
    // an empty picture.
    if (width < 0 || height < 0 || uint64_t(width) * uint64_t(height) > kLargestPicturePixels) {
        *error = "picture size out of range: " + std::to_string(width) + "x" + std::to_string(height) +
                 (width < 0 || height < 0 ? std::string()
                                          : " is " + std::to_string(uint64_t(width) * uint64_t(height)) + " pixels") +
                 ", and a picture holds up to " + std::to_string(kLargestPicturePixels);
        return false;
    }
    // Built apart and moved out at the end, so a refusal leaves the caller's picture as it was.
    Picture p;
    p.width = width, p.height = height, p.depth = depth;
    p.bytes.assign(p.rowBytes() * uint64_t(height), 0);
    *picture = std::move(p);
    return true;
}

// Goes through fractions: 128 at 8 bits is 128/255 and becomes 32896 at 16.
Picture convertDepth(const Picture& picture, int32_t depth) {
    Picture out;
    std::string ignored;
    makePicture(picture.width, picture.height, depth, &out, &ignored);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            for (int c = 0; c < 4; ++c) out.setChannel(x, y, c, picture.channel(x, y, c));
    return out;
}

// The match is exact, case included; an unknown name leaves the chart untouched.
bool chartFromName(const std::string& name, Chart* chart) {
    for (size_t k = 0; k < sizeof kChartNames / sizeof *kChartNames; ++k)
        if (name == kChartNames[k]) {
            *chart = Chart(k);
            return true;
        }
    return false;
}

bool makeChart(Chart chart, int32_t width, int32_t height, int32_t depth, Picture* picture, std::string* error) {
    // Refused before anything is allocated: integer depths would clamp positions such as 10.5 to
    // 1.
    if (chart == Chart::Coordinates && depth != 32) {
        *error = "the coordinate chart needs float pixels (--depth 32)";
        return false;
    }
    if (!makePicture(width, height, depth, picture, error)) return false;
    float rgba[4];
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // A chart added to the table needs a case here, since rgba has no value of its own.
            switch (chart) {
            case Chart::Grid: gridPixel(x, y, width, height, rgba); break;
            case Chart::Smooth: smoothPixel(x, y, width, height, rgba); break;
            case Chart::Coordinates:
                rgba[0] = float(x) + 0.5f, rgba[1] = float(y) + 0.5f, rgba[2] = 0.0f, rgba[3] = 1.0f;
                break;
            }
            for (int c = 0; c < 4; ++c) picture->setChannel(x, y, c, rgba[c]);
        }
    return true;
}

} // namespace hostsim
