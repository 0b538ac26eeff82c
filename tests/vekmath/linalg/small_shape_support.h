// Helpers of the 2-vector, 3-vector, 2x2 and 2x3 tests: streams from and to strings, bitwise record
// comparison, and random records.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vekmath/linalg/fixed_generic.h"

namespace small_shapes {

// A temporary stream holding `text`, positioned at its start; closed by the owner.
struct Stream {
    FILE* f;
    explicit Stream(const std::string& text = "") : f(std::tmpfile()) {
        if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
    }
    ~Stream() { std::fclose(f); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Everything in the stream, from its start; the position is left at the end.
    std::string contents() const {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(char(c));
        return s;
    }
    // What is left from the current position; the position is restored.
    std::string rest() const {
        const long at = std::ftell(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(char(c));
        std::fseek(f, at, SEEK_SET);
        return s;
    }
};

inline std::vector<unsigned char> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Little-endian bytes of a word followed by values, the expected file form.
template <class S> std::vector<unsigned char> file_form(uint32_t word, std::initializer_list<S> values) {
    std::vector<unsigned char> out;
    for (int b = 0; b < 4; ++b) out.push_back((word >> (8 * b)) & 0xff);
    for (S v : values) {
        unsigned char raw[sizeof(S)];
        std::memcpy(raw, &v, sizeof(S));
        out.insert(out.end(), raw, raw + sizeof(S)); // the test host is little-endian
    }
    return out;
}

// Elements of a record in storage order.
template <class R> std::vector<vek_fixed::ScalarOf<R>> elements(const R& r) {
    std::vector<vek_fixed::ScalarOf<R>> e;
    for (int k = 0; k < vek_fixed::Traits<R>::count; ++k) e.push_back(vek_fixed::at(r, k));
    return e;
}

template <class R> R record(std::initializer_list<vek_fixed::ScalarOf<R>> values) {
    R r{};
    int k = 0;
    for (auto v : values) vek_fixed::at(r, k++) = v;
    return r;
}

// Same bits in every element (so -0 differs from +0 and NaN equals the same NaN).
template <class R> ::testing::AssertionResult same_bits(const R& a, const R& b) {
    if (std::memcmp(&a, &b, sizeof(R)) == 0) return ::testing::AssertionSuccess();
    auto out = ::testing::AssertionFailure() << "elements differ:";
    for (int k = 0; k < vek_fixed::Traits<R>::count; ++k)
        out << " " << double(vek_fixed::at(a, k)) << "/" << double(vek_fixed::at(b, k));
    return out;
}

// A record of uniform values in [-1, 1] and its float twin holding the same values rounded.
template <class R> R random_record(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    R r;
    for (int k = 0; k < vek_fixed::Traits<R>::count; ++k) vek_fixed::at(r, k) = vek_fixed::ScalarOf<R>(u(rng));
    return r;
}

template <class R> vek_fixed::TwinOf<R> twin(const R& r) {
    vek_fixed::TwinOf<R> t;
    for (int k = 0; k < vek_fixed::Traits<R>::count; ++k)
        vek_fixed::at(t, k) = vek_fixed::ScalarOf<vek_fixed::TwinOf<R>>(vek_fixed::at(r, k));
    return t;
}

// Float results against double results of the same inputs: |f - d| <= tol * (1 + |d|) per element.
template <class RD, class RF> ::testing::AssertionResult near_twin(const RD& d, const RF& f, double tol) {
    for (int k = 0; k < vek_fixed::Traits<RD>::count; ++k) {
        const double dv = double(vek_fixed::at(d, k)), fv = double(vek_fixed::at(f, k));
        if (!(std::fabs(fv - dv) <= tol * (1.0 + std::fabs(dv))))
            return ::testing::AssertionFailure() << "element " << k << ": float " << fv << ", double " << dv;
    }
    return ::testing::AssertionSuccess();
}

// Switches the process to a locale whose decimal point is a comma for the life of the object, if one is
// installed or can be built from the system's locale sources (then in a temporary directory, removed after).
class CommaLocale {
public:
    CommaLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_ALL, name)) {
                active_ = true;
                return;
            }
        char dir[] = "/tmp/vek_comma_localeXXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        const std::string build = "localedef -c -i de_DE -f UTF-8 " + dir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(build.c_str()) == -1) return;
        setenv("LOCPATH", dir_.c_str(), 1);
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, saved_.c_str());
        if (dir_.empty()) return;
        unsetenv("LOCPATH");
        const std::string remove = "rm -rf " + dir_;
        if (std::system(remove.c_str()) == -1) std::perror("rm");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const { return active_; }

private:
    std::string saved_, dir_;
    bool active_ = false;
};

} // namespace small_shapes
