// Shared by the effect's tests: the built module in a stand-in host, set up, and frames made from charts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/stand_in_host.h"

namespace effect_test {

const char kModule[] = TERVO_LENS_MODULE;

inline std::unique_ptr<hostsim::Host> loadedHost() {
    auto host = std::make_unique<hostsim::Host>();
    std::string error;
    EXPECT_TRUE(host->load(kModule, &error)) << error;
    EXPECT_TRUE(host->setUp(&error)) << error;
    return host;
}

inline void setParams(hostsim::Host& host, const std::vector<std::pair<std::string, std::string>>& values,
                      int32_t time = hostsim::Host::kAllTimes) {
    for (const auto& v : values) {
        std::string error;
        EXPECT_TRUE(host.setParam(v.first, v.second, &error, time)) << error;
    }
}

// A frame of a chart at the downsampled size of a layer.
inline std::unique_ptr<hostsim::Frame> chartFrame(hostsim::Host& host, hostsim::Chart chart,
                                                  const hostsim::FrameSetup& setup, int32_t depth) {
    const int64_t width = int64_t(setup.layerWidth) * setup.downsampleX.num / setup.downsampleX.den;
    const int64_t height = int64_t(setup.layerHeight) * setup.downsampleY.num / setup.downsampleY.den;
    hostsim::Picture picture;
    std::string error;
    EXPECT_TRUE(hostsim::makeChart(chart, int32_t(width), int32_t(height), depth, &picture, &error)) << error;
    auto frame = host.prepareFrame(setup, picture, &error);
    EXPECT_TRUE(frame) << error;
    return frame;
}

inline hostsim::FrameSetup layer(int32_t width, int32_t height) {
    hostsim::FrameSetup setup;
    setup.layerWidth = width;
    setup.layerHeight = height;
    return setup;
}

// The lens of the demonstration, on a 36 x 24 film back at comp size.
inline std::vector<std::pair<std::string, std::string>> lensOf(const char* type, const char* operation) {
    return {{"Type", type},           {"RadialK1", "-0.1"},    {"FilmBackWidth", "36"}, {"FilmBackHeight", "24"},
            {"FocalDistance", "25"}, {"Size mode", "Comp size"}, {"Operation", operation}};
}

} // namespace effect_test
