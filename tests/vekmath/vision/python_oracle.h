// Oracles written in Python with numpy and scipy (the Debian packages, under the system interpreter): numbers
// go to a script beside this file through a temporary file and come back the same way.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace python_oracle {

// The Debian interpreter: a `python3` earlier on the PATH may be another installation without the packages.
inline const char* interpreter() { return "/usr/bin/python3"; }

inline bool available() {
    static const bool ok =
        std::system((std::string(interpreter()) + " -c 'import numpy, scipy' >/dev/null 2>&1").c_str()) == 0;
    return ok;
}

// Runs `script` (a file in this folder) on the numbers; returns what it prints, or nothing after a failure of
// the test.
inline std::vector<double> run(const std::string& script, const std::vector<double>& input) {
    const std::string here = __FILE__;
    const std::string path = here.substr(0, here.find_last_of('/') + 1) + script;
    const std::string base = testing::TempDir() + "oracle_" + std::to_string(getpid()) + "_" + script;
    const std::string in_path = base + ".in", out_path = base + ".out";
    {
        std::FILE* f = std::fopen(in_path.c_str(), "w");
        if (!f) {
            ADD_FAILURE() << "cannot write " << in_path;
            return {};
        }
        for (const double v : input) std::fprintf(f, "%.17g\n", v);
        std::fclose(f);
    }
    const std::string command = std::string(interpreter()) + " " + path + " " + in_path + " " + out_path;
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "oracle failed: " << command;
        return {};
    }
    std::vector<double> output;
    std::ifstream out(out_path);
    // strtod reads "nan" and "inf", which stream extraction refuses.
    for (std::string word; out >> word;) output.push_back(std::strtod(word.c_str(), nullptr));
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    return output;
}

} // namespace python_oracle

// Skips a test whose oracle cannot run here; `make test` installs the packages, so CI always runs it.
#define REQUIRE_PYTHON_ORACLE()                                                        \
    do {                                                                               \
        if (!python_oracle::available()) GTEST_SKIP() << "python3-numpy/scipy missing"; \
    } while (0)
