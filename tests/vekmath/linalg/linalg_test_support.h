// Helpers shared by the fixed-size algebra tests: records from values, bitwise comparison, streams over text
// and bytes, random well-conditioned records, the twin-agreement harness, the name-table checks, and the
// checks of registrations, file forms, text round trips and in-place routines.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "support/vek_trace.h"
#include "vekmath/linalg/fixed_generic.h"

namespace linalg_test {

using vek_fixed::at;
using vek_fixed::ScalarOf;
using vek_fixed::Traits;
using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

// A record from its stored elements in storage order.
template <class R> R rec(std::initializer_list<double> values) {
    R r{};
    int k = 0;
    for (double v : values) at(r, k++) = ScalarOf<R>(v);
    return r;
}

template <class R> std::vector<double> elements(const R& r) {
    std::vector<double> v;
    for (int k = 0; k < Traits<R>::count; ++k) v.push_back(double(at(r, k)));
    return v;
}

inline std::string show(const std::vector<double>& v) {
    std::string s = "(";
    char buf[40];
    for (size_t k = 0; k < v.size(); ++k) {
        std::snprintf(buf, sizeof buf, "%s%.17g", k ? ", " : "", v[k]);
        s += buf;
    }
    return s + ")";
}

// Same bits in every element (tells -0.0 from 0.0 and compares NaNs by pattern).
template <class R> testing::AssertionResult same_bits(const R& got, const R& want) {
    if (std::memcmp(&got, &want, sizeof(R)) == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got " << show(elements(got)) << ", want " << show(elements(want));
}

// Every element within tol of the wanted one.
template <class R> testing::AssertionResult near(const R& got, const R& want, double tol) {
    for (int k = 0; k < Traits<R>::count; ++k)
        if (!(std::fabs(double(at(got, k)) - double(at(want, k))) <= tol))
            return testing::AssertionFailure() << "element " << k << ": got " << show(elements(got)) << ", want "
                                               << show(elements(want));
    return testing::AssertionSuccess();
}

// The same values in the other precision.
template <class R> vek_fixed::TwinOf<R> twin_of(const R& r) {
    vek_fixed::TwinOf<R> t{};
    for (int k = 0; k < Traits<R>::count; ++k) at(t, k) = ScalarOf<vek_fixed::TwinOf<R>>(at(r, k));
    return t;
}

// A temporary stream holding `bytes`, positioned at its start.
struct Stream {
    FILE* f;
    explicit Stream(const std::string& bytes = "") : f(std::tmpfile()) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
    }
    ~Stream() { std::fclose(f); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // Everything written so far; leaves the position at the start.
    std::string contents() {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
        std::rewind(f);
        return s;
    }
    // What is left from the current position.
    std::string rest() {
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
        return s;
    }
    operator FILE*() const { return f; }
};

// The little-endian bytes of a word and values, for byte-exact file forms.
inline std::string le_word(uint32_t w) {
    std::string s;
    for (int b = 0; b < 4; ++b) s += char((w >> (8 * b)) & 0xff);
    return s;
}
template <class S> std::string le_values(std::initializer_list<double> values) {
    std::string s;
    for (double v : values) {
        const S x = S(v);
        unsigned char bytes[sizeof(S)];
        std::memcpy(bytes, &x, sizeof(S));
        for (size_t b = 0; b < sizeof(S); ++b) s += char(bytes[b]); // the test hosts are little-endian
    }
    return s;
}

// ---- random well-conditioned records ----

// Vectors: elements in [-1, 1]. Matrices and packed records: the same off the diagonal and 4 +- 0.5 on it,
// so inverses, Cholesky factors and solves stay well conditioned; homogeneous divisors stay away from 0.
struct Draw {
    std::mt19937_64 rng;
    explicit Draw(uint64_t seed) : rng(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
};

template <class R> R random_record(Draw& d) {
    R r{};
    constexpr int rows = Traits<R>::rows, cols = Traits<R>::cols;
    if constexpr (Traits<R>::kind == vek_fixed::Kind::vector) {
        for (int k = 0; k < rows; ++k) at(r, k) = ScalarOf<R>(d.uniform(-1, 1));
    } else if constexpr (Traits<R>::kind == vek_fixed::Kind::matrix) {
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                vek_fixed::ge(r, i, j) = ScalarOf<R>((i == j ? 4.0 : 0.0) + d.uniform(-1, 1) * (i == j ? 0.5 : 1.0));
    } else {
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j <= i; ++j)
                vek_fixed::lo(r, i, j) = ScalarOf<R>((i == j ? 4.0 : 0.0) + d.uniform(-1, 1) * (i == j ? 0.5 : 1.0));
    }
    return r;
}

// ---- twin agreement: call a double routine and its float twin on the same random arguments ----

template <class T> constexpr bool is_record_v = !std::is_arithmetic_v<T> && !std::is_pointer_v<T>;

template <class T> void flatten(const T& v, std::vector<double>& out) {
    if constexpr (std::is_arithmetic_v<T>) out.push_back(double(v));
    else
        for (int k = 0; k < Traits<T>::count; ++k) out.push_back(double(at(v, k)));
}

// Scalars in [0.5, 2]; source records random; destinations random too (in-place routines read them);
// error-code slots start at 0 and are compared after the call.
template <class T> struct Slot {
    T value;
    explicit Slot(Draw& d) : value(T(d.uniform(0.5, 2.0))) {}
    T get() { return value; }
    void output(std::vector<double>&) const {}
};
template <class R> struct Slot<const R*> {
    R value;
    explicit Slot(Draw& d) : value(random_record<R>(d)) {}
    const R* get() { return &value; }
    void output(std::vector<double>&) const {}
};
template <class R> struct Slot<R*> {
    R value;
    explicit Slot(Draw& d) {
        if constexpr (std::is_arithmetic_v<R>) value = R(d.uniform(0.5, 2.0));
        else value = random_record<R>(d);
    }
    R* get() { return &value; }
    void output(std::vector<double>& out) const { flatten(value, out); }
};
template <> struct Slot<int*> {
    int value = 0;
    explicit Slot(Draw&) {}
    int* get() { return &value; }
    void output(std::vector<double>& out) const { out.push_back(value); }
};

template <class T> constexpr bool is_text_or_stream_v =
    std::is_same_v<T, FILE*> || std::is_same_v<T, const char*> || std::is_same_v<T, char*> ||
    std::is_same_v<T, uint32_t> || std::is_same_v<T, uint32_t*>;

// Whether a routine is pure arithmetic (no stream, text or file word among its parameters).
template <class Ret, class... Args> constexpr bool is_numeric(Ret (*)(Args...)) {
    return !(is_text_or_stream_v<Args> || ...);
}

// The result and every destination of one call, flattened; a null pointer result gives a NaN marker.
template <class Ret, class... Args> std::vector<double> call_random(Ret (*f)(Args...), uint64_t seed) {
    Draw d(seed);
    std::tuple<Slot<Args>...> slots{Slot<Args>(d)...}; // braced: drawn left to right
    std::vector<double> out;
    if constexpr (std::is_void_v<Ret>) {
        std::apply([&](auto&... s) { f(s.get()...); }, slots);
    } else {
        Ret r = std::apply([&](auto&... s) { return f(s.get()...); }, slots);
        if constexpr (std::is_pointer_v<Ret>) {
            if (r) flatten(*r, out);
            else out.push_back(std::nan(""));
        } else {
            flatten(r, out);
        }
    }
    std::apply([&](auto&... s) { (s.output(out), ...); }, slots);
    return out;
}

// The float twin agrees with the double routine on random well-conditioned arguments: each value within
// 1e-4 * max(1, |double value|). Elements are at most about 5 and every routine chains only a few roundings,
// so float rounding (6e-8 relative) stays far below that, while a wrong term or index is off by O(1).
template <class FD, class FF> void check_twins(const char* name, FD fd, FF ff, int draws = 20) {
    if constexpr (is_numeric(FD{})) {
        for (int seed = 1; seed <= draws; ++seed) {
            const std::vector<double> vd = call_random(fd, uint64_t(seed));
            const std::vector<double> vf = call_random(ff, uint64_t(seed));
            ASSERT_EQ(vd.size(), vf.size()) << name;
            for (size_t k = 0; k < vd.size(); ++k) {
                const bool both_nan = std::isnan(vd[k]) && std::isnan(vf[k]);
                EXPECT_TRUE(both_nan || std::fabs(vd[k] - vf[k]) <= 1e-4 * std::max(1.0, std::fabs(vd[k])))
                    << name << " seed " << seed << " value " << k << ": double " << vd[k] << ", float " << vf[k];
            }
        }
    }
}

// ---- name tables ----

// The float twin's name by the general rule: `f` after the shape word and its T, I or IT mark; a packed
// source named inside a conversion takes the mark too.
inline std::string float_name(const std::string& double_name) {
    static const std::regex shape("^(vek_(?:vec2|vec3|mat22|mat23|mat33|symmat22|symmat33|ltmat22|ltmat33|"
                                  "squmat22|squmat33)(?:IT|T|I)?)_");
    std::string s = std::regex_replace(double_name, shape, "$1f_");
    s = std::regex_replace(s, std::regex("_from_(symmat22|symmat33|mat|squmat|vec)_"), "_from_$1f_");
    return s;
}

// One row of a name table: both names exist, and the float name follows the general rule unless it is one
// of the two irregular twins.
inline void check_name_row(const char* name, const void* fn, const char* namef, const void* fnf) {
    static const std::set<std::string> irregular = {"vek_mat22f_invert_q", "vek_symmat22f_invert"};
    EXPECT_NE(fn, nullptr) << name;
    EXPECT_NE(fnf, nullptr) << namef;
    if (!irregular.count(namef)) {
        EXPECT_EQ(float_name(name), namef) << name;
    }
}

// ---- registrations, file forms, text forms, in-place routines ----

// The trace holds exactly one record, with this name, code and module.
inline void expect_only_registration(const std::string& name, int code, const std::string& module) {
    ASSERT_EQ(trace_count(), 1) << name;
    const vek_test::TraceEntry e = trace_entry(1);
    EXPECT_EQ(e.name, name);
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(e.file, module);
    EXPECT_EQ(e.message, "");
    EXPECT_EQ(e.number, 0);
}

// The file form of `a` with `word` is exactly `bytes`; it reads back bit for bit with the word; every
// shortened file fails with VEK_ERR_FILE_DATA under `read_name` on top of the reader's VEK_ERR_READ; a
// stream that refuses writing fails with it under `write_name` on top of VEK_ERR_WRITE.
template <class R>
void check_file_form(int (*fwrite_)(FILE*, const R*, uint32_t), int (*fread_)(FILE*, R*, uint32_t*), const R& a,
                     uint32_t word, const std::string& bytes, const char* write_name, const char* read_name) {
    Stream s;
    ASSERT_EQ(fwrite_(s, &a, word), 1);
    ASSERT_EQ(s.contents(), bytes);
    R back{};
    uint32_t back_word = ~word;
    ASSERT_EQ(fread_(s, &back, &back_word), 1);
    EXPECT_TRUE(same_bits(back, a));
    EXPECT_EQ(back_word, word);

    TraceOn trace;
    for (size_t n = 0; n < bytes.size(); ++n) {
        Stream cut(bytes.substr(0, n));
        R r{};
        EXPECT_EQ(fread_(cut, &r, &back_word), 0) << n << " bytes";
        ASSERT_EQ(trace_count(), 2) << n << " bytes";
        EXPECT_EQ(trace_entry(1).name, read_name);
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_FILE_DATA);
        EXPECT_EQ(trace_entry(2).code, VEK_ERR_READ);
    }
    FILE* read_only = std::fopen("/dev/null", "r");
    ASSERT_NE(read_only, nullptr);
    EXPECT_EQ(fwrite_(read_only, &a, word), 0);
    std::fclose(read_only);
    ASSERT_EQ(trace_count(), 2);
    EXPECT_EQ(trace_entry(1).name, write_name);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_FILE_DATA);
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_WRITE);
}

// A routine (source, destination, error slot) that succeeds on `a`: into another record with an error slot
// (left at 0) and in place give the same bits. Returns the result.
template <class R> R into_and_in_place(R* (*routine)(const R*, R*, int*), const R& a) {
    R b{}, in_place = a;
    int error = 0;
    EXPECT_EQ(routine(&a, &b, &error), &b);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(routine(&in_place, &in_place, nullptr), &in_place);
    EXPECT_TRUE(same_bits(in_place, b));
    return b;
}

// Text print then read gives the same record back, for a prefix that fits, one longer than the buffer (cut
// to size - 1), a null buffer, and a size of 0 (the buffer untouched; an empty prefix line then reads back).
template <class R>
void check_text_roundtrip(int (*fprint)(FILE*, const R*, const char*, int, const char*),
                          int (*fscanf_)(FILE*, R*, char*, int), const R& a, const char* label) {
    const char* format = std::is_same_v<ScalarOf<R>, float> ? "%.9g" : "%.17g";
    const std::string long_prefix(300, 'p');
    struct Case {
        std::string prefix;
        int indent;
        int size;
        bool buffer;
        std::string stored;
    };
    const Case cases[] = {
        {"matrix A", 2, 16, true, "matrix A"},
        {long_prefix, 0, 8, true, "ppppppp"},
        {long_prefix, -3, 64, false, ""},
        {"", 1, 1, true, ""},
        {"", 0, 0, true, "sentinel"},
        {"", 4, -1, true, "sentinel"},
    };
    for (const Case& c : cases) {
        Stream s;
        ASSERT_EQ(fprint(s, &a, c.prefix.c_str(), c.indent, format), 1) << label;
        s.contents();
        R back{};
        char buffer[64] = "sentinel";
        EXPECT_EQ(fscanf_(s, &back, c.buffer ? buffer : nullptr, c.size), 1) << label << " size " << c.size;
        EXPECT_TRUE(same_bits(back, a)) << label << " size " << c.size;
        if (c.buffer) {
            EXPECT_EQ(std::string(buffer), c.stored) << label << " size " << c.size;
        }
        EXPECT_EQ(s.rest(), "") << label << " size " << c.size;
    }
}

} // namespace linalg_test

// For VEK_*_NAMES(LINALG_TEST_NAME_ROW) in a test that counts the rows in `int rows`.
#define LINALG_TEST_NAME_ROW(family, R, name, RF, namef)                                                   \
    linalg_test::check_name_row(#name, reinterpret_cast<const void*>(&name), #namef,                       \
                                reinterpret_cast<const void*>(&namef));                                    \
    ++rows;
// For VEK_*_NAMES(LINALG_TEST_TWINS): every numeric float twin follows its double routine.
#define LINALG_TEST_TWINS(family, R, name, RF, namef) linalg_test::check_twins(#name, &name, &namef);
