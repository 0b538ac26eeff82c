// Checks shared by the tests of the vectors and the 2x2, 2x3 and packed 2x2 matrices: name tables, the file
// form, one registration on the trace, and a process locale that writes decimal commas.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "linalg_test_support.h"
#include "support/vek_trace.h"

namespace small_shapes {

using linalg_test::same_bits;
using linalg_test::Stream;

// One row of a name table: both names exist, and the float name follows the general rule unless it is one
// of the listed irregular names.
inline void check_name_row(const char* double_name, const void* double_fn, const char* float_name,
                           const void* float_fn, const std::set<std::string>& irregular = {}) {
    EXPECT_NE(double_fn, nullptr) << double_name;
    EXPECT_NE(float_fn, nullptr) << float_name;
    if (!irregular.count(float_name)) {
        EXPECT_EQ(linalg_test::float_name(double_name), float_name) << double_name;
    }
}

// The trace holds exactly one record, with this name, code and module.
inline void expect_only_registration(const std::string& name, int code, const std::string& module) {
    ASSERT_EQ(vek_test::trace_count(), 1) << name;
    const vek_test::TraceEntry e = vek_test::trace_entry(1);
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

    vek_test::TraceOn trace;
    for (size_t n = 0; n < bytes.size(); ++n) {
        Stream cut(bytes.substr(0, n));
        R r{};
        EXPECT_EQ(fread_(cut, &r, &back_word), 0) << n << " bytes";
        ASSERT_EQ(vek_test::trace_count(), 2) << n << " bytes";
        EXPECT_EQ(vek_test::trace_entry(1).name, read_name);
        EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_FILE_DATA);
        EXPECT_EQ(vek_test::trace_entry(2).code, VEK_ERR_READ);
    }
    FILE* read_only = std::fopen("/dev/null", "r");
    ASSERT_NE(read_only, nullptr);
    EXPECT_EQ(fwrite_(read_only, &a, word), 0);
    std::fclose(read_only);
    ASSERT_EQ(vek_test::trace_count(), 2);
    EXPECT_EQ(vek_test::trace_entry(1).name, write_name);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_FILE_DATA);
    EXPECT_EQ(vek_test::trace_entry(2).code, VEK_ERR_WRITE);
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
