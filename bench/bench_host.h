// The stand-in host with the built effect module loaded, and the smooth chart it renders, made once per size
// and depth: what the programs that time the effect's render through the host share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "host/stand_in_host.h"

namespace bench_host {

inline hostsim::Host& host() {
    static std::unique_ptr<hostsim::Host> h = [] {
        auto made = std::make_unique<hostsim::Host>();
        std::string error;
        if (!made->load(TERVO_LENS_MODULE, &error) || !made->setUp(&error)) std::fprintf(stderr, "%s\n", error.c_str());
        return made;
    }();
    return *h;
}

inline const hostsim::Picture& smooth_chart(int32_t width, int32_t height, int32_t depth) {
    static std::map<std::tuple<int32_t, int32_t, int32_t>, hostsim::Picture> pictures;
    hostsim::Picture& p = pictures[{width, height, depth}];
    if (p.bytes.empty()) {
        std::string error;
        hostsim::makeChart(hostsim::Chart::Smooth, width, height, depth, &p, &error);
    }
    return p;
}

} // namespace bench_host
