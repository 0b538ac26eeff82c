// lenshost's command line: the options, their parsing with messages a user can act on, and the help text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/effect_host.h"
#include "host/fault_knobs.h"

namespace hostsim {

struct LenshostOptions {
    std::string module;
    std::string chart = "grid";
    bool chartGiven = false;
    std::string input;
    int32_t width = 1920, height = 1080;
    bool sizeGiven = false;
    int32_t depth = 0; // 0: the input's depth (8 for a chart)
    int32_t bits = 0;  // bits of each sample the output file holds; 0: as the output's format and the depth give
    std::vector<std::pair<std::string, std::string>> sets;
    EH_Ratio dsx{1, 1}, dsy{1, 1};
    int32_t originX = 0, originY = 0;
    int32_t padding = 0;
    int32_t frames = 1;
    int32_t threads = 1;
    std::vector<FaultSpec> faults;
    std::string output, saveInput;
    bool about = false, list = false, help = false, version = false;
    bool quiet = false, verbose = false;
};

// Parses the arguments; false with the reason for the first one refused.
bool parseLenshostOptions(int argc, char** argv, LenshostOptions* options, std::string* error);

// The usage lines.
std::string lenshostUsage();
// The usage with every option, what it does, the fault knobs' names, the exit codes and the lens models' formulas.
std::string lenshostHelp();
// The help's last lines, after the parameters: where the reference is.
std::string lenshostHelpEnd();

} // namespace hostsim
