// Tests of the 2- and 3-vectors: arithmetic and its refusals, unit scaling, text and file forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "comma_locale.h"
#include "linalg_test_support.h"
#include "vekmath/linalg/vec.h"

namespace {

using namespace linalg_test;

// Every name of the table exists in both precisions, the float names by the general rule.
TEST(Vec, EveryNameOfTheTableExists) {
    int rows = 0;
    VEK_VEC_NAMES(LINALG_TEST_NAME_ROW)
    EXPECT_EQ(rows, 37);
}

// Every numeric operation's float twin follows the double one on random inputs (tolerance: see check_twins).
TEST(Vec, FloatTwinsFollowDoubles) {
    VEK_VEC_NAMES(LINALG_TEST_TWINS)
}

TEST(Vec, WorkedArithmetic) {
    const Vek_Vector3 ex{1, 0, 0}, ey{0, 1, 0}, p{5, 7, 9}, q{1, 2, 3}, zero{0, 0, 0};
    EXPECT_TRUE(same_bits(vek_vec3_cross_s(&ex, &ey), Vek_Vector3{0, 0, 1}));
    EXPECT_TRUE(same_bits(vek_vec3_cross_s(&ey, &ex), Vek_Vector3{0, 0, -1}));
    EXPECT_TRUE(same_bits(vek_vec3_sub_s(&p, &q), Vek_Vector3{4, 5, 6}));
    EXPECT_TRUE(same_bits(vek_vec3_add_s(&p, &q), Vek_Vector3{6, 9, 12}));
    EXPECT_TRUE(same_bits(vek_vec3_negate_s(&zero), Vek_Vector3{-0.0, -0.0, -0.0}));
    EXPECT_TRUE(same_bits(vek_vec3_scale_s(&q, 0.5), Vek_Vector3{0.5, 1, 1.5}));
    EXPECT_TRUE(same_bits(vek_vec3_divide_s(&p, 2), Vek_Vector3{2.5, 3.5, 4.5}));
    EXPECT_EQ(vek_vec3_dot_s(&p, &q), 46.0);
    EXPECT_EQ(vek_vec3_sumsqr_s(&q), 14.0);
    const Vek_Vector2 v = vek_vec2_fill_s(3, 4);
    EXPECT_EQ(vek_vec2_sumsqr_s(&v), 25.0);
    EXPECT_TRUE(same_bits(vek_vec3_get_v2_s(&p), Vek_Vector2{5, 7}));
    EXPECT_TRUE(same_bits(vek_vec3_set_parts_s(&v, -1), Vek_Vector3{3, 4, -1}));
    const Vek_Vector2_f vf = vek_vec2f_fill_s(1.5f, 2.5f);
    EXPECT_TRUE(same_bits(vek_vec3f_set_parts_s(&vf, 1), Vek_Vector3_f{1.5f, 2.5f, 1}));
    EXPECT_TRUE(same_bits(vek_vec3f_fill_s(1, 2, 3), Vek_Vector3_f{1, 2, 3}));
    // The dot product adds left to right: (1e16 + 1) - 1e16 loses the 1, 1e16 + (1 - 1e16) would not.
    const Vek_Vector3 a{1e16, 1, -1e16}, ones{1, 1, 1};
    EXPECT_EQ(vek_vec3_dot_s(&a, &ones), 0.0);
}

// Division by zero of either sign gives the zero vector and registers nothing; by a NaN it divides.
TEST(Vec, DivisionRefusesOnlyExactZero) {
    TraceOn trace;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Vek_Vector2 p2{1, 2};
    const Vek_Vector3 p3{1, 2, 3};
    const Vek_Vector2_f p2f{1, 2};
    const Vek_Vector3_f p3f{1, 2, 3};
    for (double d : {0.0, -0.0}) {
        EXPECT_TRUE(same_bits(vek_vec2_divide_s(&p2, d), Vek_Vector2{0, 0}));
        EXPECT_TRUE(same_bits(vek_vec3_divide_s(&p3, d), Vek_Vector3{0, 0, 0}));
        EXPECT_TRUE(same_bits(vek_vec2f_divide_s(&p2f, float(d)), Vek_Vector2_f{0, 0}));
        EXPECT_TRUE(same_bits(vek_vec3f_divide_s(&p3f, float(d)), Vek_Vector3_f{0, 0, 0}));
    }
    EXPECT_EQ(trace_count(), 0);
    const Vek_Vector3 n = vek_vec3_divide_s(&p3, nan);
    const Vek_Vector2_f nf = vek_vec2f_divide_s(&p2f, float(nan));
    EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y) && std::isnan(n.z));
    EXPECT_TRUE(std::isnan(nf.x) && std::isnan(nf.y));
}

TEST(Vec, UnitScaling) {
    Vek_Vector3 p{3, 4, 0};
    EXPECT_EQ(vek_vec3_unit_q(&p, &p), &p);
    EXPECT_TRUE(same_bits(p, Vek_Vector3{0.6, 0.8, 0}));
    Vek_Vector3_f pf{3, 4, 0};
    EXPECT_EQ(vek_vec3f_unit_q(&pf, &pf), &pf);
    EXPECT_TRUE(same_bits(pf, Vek_Vector3_f{0.6f, 0.8f, 0}));
    const Vek_Vector2 v{-5, 12};
    EXPECT_TRUE(same_bits(vek_vec2_unit_s(&v), Vek_Vector2{-5.0 / 13, 12.0 / 13}));
}

// A zero length refuses with code 18 under the generic name, leaves the destination and gives the zero
// vector by value; every record alike.
TEST(Vec, UnitOfTheZeroVectorFails) {
    TraceOn trace;
    auto expect_refusal = [](const char* what) {
        SCOPED_TRACE(what);
        expect_only_registration("VEK_VEC_UNIT_Q", VEK_ERR_DIVISION_BY_ZERO, "vekmath/linalg/vectorf_noc");
        vek_err_flush_trace();
    };
    const Vek_Vector2 z2{0, -0.0};
    const Vek_Vector3 z3{};
    const Vek_Vector2_f z2f{};
    const Vek_Vector3_f z3f{-0.0f, 0, 0};
    Vek_Vector2 q2{7, 7};
    Vek_Vector3 q3{7, 7, 7};
    Vek_Vector2_f q2f{7, 7};
    Vek_Vector3_f q3f{7, 7, 7};
    EXPECT_EQ(vek_vec2_unit_q(&z2, &q2), nullptr);
    expect_refusal("vec2 q");
    EXPECT_EQ(vek_vec3_unit_q(&z3, &q3), nullptr);
    expect_refusal("vec3 q");
    EXPECT_EQ(vek_vec2f_unit_q(&z2f, &q2f), nullptr);
    expect_refusal("vec2f q");
    EXPECT_EQ(vek_vec3f_unit_q(&z3f, &q3f), nullptr);
    expect_refusal("vec3f q");
    EXPECT_TRUE(same_bits(q2, Vek_Vector2{7, 7}));
    EXPECT_TRUE(same_bits(q3, Vek_Vector3{7, 7, 7}));
    EXPECT_TRUE(same_bits(q2f, Vek_Vector2_f{7, 7}));
    EXPECT_TRUE(same_bits(q3f, Vek_Vector3_f{7, 7, 7}));
    EXPECT_TRUE(same_bits(vek_vec3_unit_s(&z3), Vek_Vector3{0, 0, 0}));
    expect_refusal("vec3 s");
    EXPECT_TRUE(same_bits(vek_vec2f_unit_s(&z2f), Vek_Vector2_f{0, 0}));
    expect_refusal("vec2f s");
}

// ---- text form ----

TEST(VecText, PrintLayout) {
    const Vek_Vector3 p{1, 2, 3};
    struct Case {
        int indent;
        const char* expected;
    } cases[] = {{2, "  p: 1 2 3\n"}, {0, "p: 1 2 3\n"}, {-5, "p: 1 2 3\n"}};
    for (const Case& c : cases) {
        Stream s;
        EXPECT_EQ(vek_vec3_fprint(s, &p, "p", c.indent, "%g"), 1);
        EXPECT_EQ(s.contents(), c.expected) << "indent " << c.indent;
    }
    Stream s;
    const Vek_Vector2_f v{0.1f, -2};
    vek_vec2f_fprint(s, &v, "float", 1, "%.9g"); // widened to double before formatting
    EXPECT_EQ(s.contents(), " float: 0.100000001 -2\n");
}

TEST(VecText, ReadsThePrefixAndTheNumbers) {
    struct Case {
        const char* text;
        int size;
        bool buffer;
        const char* prefix;
    } cases[] = {
        {"  p: 1 2 3\nnext", 8, true, "p"},
        {"longprefix: 1 2 3\nnext", 5, true, "long"},   // cut to size - 1, the rest skipped
        {"abcd: 1 2 3\nnext", 5, true, "abcd"},         // exactly size - 1: the colon still ends it
        {"longprefix: 1 2 3\nnext", 1, true, ""},
        {"p: 1 2 3\nnext", 1, false, nullptr},          // no buffer: the prefix is discarded
        {"some long prefix: 1 2 3\nnext", 4, false, nullptr},
        {"p:1\t2\n3\nnext", 4, true, "p"},              // white space between the numbers is free
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Stream s(c.text);
        char buffer[16] = "untouched";
        Vek_Vector3 v{};
        ASSERT_EQ(vek_vec3_fscanf(s, &v, c.buffer ? buffer : nullptr, c.size), 1);
        EXPECT_TRUE(same_bits(v, Vek_Vector3{1, 2, 3}));
        if (c.buffer) {
            EXPECT_STREQ(buffer, c.prefix);
        }
        EXPECT_EQ(s.rest(), "next"); // the line end after the numbers is consumed, nothing more
    }
}

// Both 2-vector readers stop after the line end that follows the numbers; the next line stays whole,
// whether it starts with a letter, a digit or further white space.
TEST(VecText, TwoVectorReadersLeaveTheNextLineWhole) {
    for (const char* next : {"q: 5 6\n", "7 8\n", "  x\n"}) {
        const std::string text = std::string("p: 1.5 -2\n") + next;
        Stream s(text), sf(text);
        Vek_Vector2 v{};
        Vek_Vector2_f vf{};
        char buffer[4];
        ASSERT_EQ(vek_vec2_fscanf(s, &v, buffer, 4), 1);
        ASSERT_EQ(vek_vec2f_fscanf(sf, &vf, nullptr, 4), 1);
        EXPECT_TRUE(same_bits(v, Vek_Vector2{1.5, -2}));
        EXPECT_TRUE(same_bits(vf, Vek_Vector2_f{1.5f, -2}));
        EXPECT_EQ(s.rest(), next);
        EXPECT_EQ(sf.rest(), next);
    }
}

// A buffer size of 0 or less leaves the buffer alone (not even a terminating zero).
TEST(VecText, NonPositiveSizeWritesNothing) {
    TraceOn trace;
    for (int size : {0, -3}) {
        Stream s("p: 1 2 3\n"), s2("q: 1 2\n");
        char buffer[4] = "abc";
        Vek_Vector3 v{};
        Vek_Vector2_f w{};
        vek_vec3_fscanf(s, &v, buffer, size);
        vek_vec2f_fscanf(s2, &w, buffer, size);
        EXPECT_STREQ(buffer, "abc") << "size " << size;
    }
}

TEST(VecText, FailuresRegisterUnderTheReadersOwnName) {
    TraceOn trace;
    struct Case {
        const char* text;
        int size;
    } cases[] = {
        {"", 8},                   // nothing at all
        {"     ", 8},              // only spaces
        {"p 1 2 3", 8},            // ends before the colon
        {"very long prefix", 4},   // ends while the rest of a long prefix is skipped
        {"p: 1\n", 8},             // too few numbers for any record
        {"p: x y z\n", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[8];
        Stream a(c.text), b(c.text), d(c.text), e(c.text);
        Vek_Vector2 v2;
        Vek_Vector3 v3;
        Vek_Vector2_f v2f;
        Vek_Vector3_f v3f;
        struct Reader {
            int ok;
            const char* name;
            const char* module;
        } readers[] = {
            {vek_vec2_fscanf(a, &v2, buffer, c.size), "vek_vec2_fscanf", "linalg/2vector"},
            {vek_vec3_fscanf(b, &v3, buffer, c.size), "vek_vec3_fscanf", "linalg/3vector"},
            {vek_vec2f_fscanf(d, &v2f, buffer, c.size), "vek_vec2f_fscanf", "linalg/2vectorf"},
            {vek_vec3f_fscanf(e, &v3f, buffer, c.size), "vek_vec3f_fscanf", "linalg/3vectorf"},
        };
        // Each registration clears the trace first, so the last reader's record stands alone.
        for (const Reader& r : readers) EXPECT_EQ(r.ok, 0) << r.name;
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, "vek_vec3f_fscanf");
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_FILE_DATA);
        EXPECT_EQ(trace_entry(1).file, "linalg/3vectorf");
    }
    // Each reader's own name and module, and the numbers converted before a failure stay.
    Stream s2("p: 9\n"), s3("p: 1 2\n");
    Vek_Vector2 v2{0, 0};
    Vek_Vector3 v3{0, 0, 7};
    EXPECT_EQ(vek_vec2_fscanf(s2, &v2, nullptr, 1), 0);
    EXPECT_EQ(trace_entry(1).name, "vek_vec2_fscanf");
    EXPECT_EQ(trace_entry(1).file, "linalg/2vector");
    EXPECT_EQ(v2.x, 9.0);
    EXPECT_EQ(vek_vec3_fscanf(s3, &v3, nullptr, 1), 0);
    EXPECT_EQ(trace_entry(1).name, "vek_vec3_fscanf");
    EXPECT_EQ(trace_entry(1).file, "linalg/3vector");
    EXPECT_TRUE(same_bits(v3, Vek_Vector3{1, 2, 7}));
    Vek_Vector2_f v2f;
    Stream sf("x");
    EXPECT_EQ(vek_vec2f_fscanf(sf, &v2f, nullptr, 1), 0);
    EXPECT_EQ(trace_entry(1).file, "linalg/2vectorf");
}

// Print then read gives the same record, for every record, with a prefix that fits, a long one that is cut,
// a discarded one, and an empty one.
template <class V, class Print, class Scan>
void round_trip(Print print, Scan scan, const char* format, Draw& draw) {
    const V v = random_record<V>(draw);
    const std::string long_prefix(300, 'p');
    struct Case {
        std::string prefix;
        int size;
        bool buffer;
        std::string kept;
    } cases[] = {{"point", 16, true, "point"},
                 {long_prefix, 6, true, "ppppp"},
                 {long_prefix, 1, false, ""},
                 {"gone", 64, false, ""},
                 {"", 1, true, ""}};
    for (const Case& c : cases) {
        Stream s;
        ASSERT_EQ(print(s, &v, c.prefix.c_str(), 3, format), 1);
        std::rewind(s);
        V back{};
        char buffer[16] = "sentinel";
        ASSERT_EQ(scan(s, &back, c.buffer ? buffer : nullptr, c.size), 1) << s.contents();
        EXPECT_TRUE(same_bits(back, v));
        if (c.buffer) {
            EXPECT_EQ(std::string(buffer), c.kept);
        }
        EXPECT_EQ(s.rest(), "");
    }
}

TEST(VecText, PrintThenReadReturnsTheRecord) {
    Draw draw(7);
    round_trip<Vek_Vector2>(vek_vec2_fprint, vek_vec2_fscanf, "%.17g", draw);
    round_trip<Vek_Vector3>(vek_vec3_fprint, vek_vec3_fscanf, "%.17g", draw);
    round_trip<Vek_Vector2_f>(vek_vec2f_fprint, vek_vec2f_fscanf, "%.9g", draw);
    round_trip<Vek_Vector3_f>(vek_vec3f_fprint, vek_vec3f_fscanf, "%.9g", draw);
}

// Numbers are written and read with '.' whatever the process locale. Without an installed locale that
// writes a decimal comma, one is built for the test when the locale sources are there.
TEST(VecText, IndependentOfTheProcessLocale) {
    CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.missing();
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 1.5);
    ASSERT_STREQ(probe, "1,5"); // the process really writes commas now
    const Vek_Vector2 v{1.5, -0.25};
    const Vek_Vector3_f vf{0.5f, 2, -3.75f};
    Stream s;
    vek_vec2_fprint(s, &v, "p", 0, "%g");
    vek_vec3f_fprint(s, &vf, "q", 0, "%g");
    EXPECT_EQ(s.contents(), "p: 1.5 -0.25\nq: 0.5 2 -3.75\n");
    std::rewind(s);
    Vek_Vector2 back{};
    Vek_Vector3_f backf{};
    EXPECT_EQ(vek_vec2_fscanf(s, &back, nullptr, 1), 1);
    EXPECT_EQ(vek_vec3f_fscanf(s, &backf, nullptr, 1), 1);
    EXPECT_TRUE(same_bits(back, v));
    EXPECT_TRUE(same_bits(backf, vf));
}

// ---- file form ----

// Byte-exact forms of every record, read back bit for bit; shortened files and refused writes fail.
TEST(VecFile, FormsOfEveryRecord) {
    const std::string v3_bytes("\x02\x01\0\0"
                               "\0\0\0\0\0\0\xF0\x3F"
                               "\0\0\0\0\0\0\0\x40"
                               "\0\0\0\0\0\0\x08\x40",
                               28);
    check_file_form(vek_vec3_fwrite, vek_vec3_fread, Vek_Vector3{1, 2, 3}, 258, v3_bytes,
                    "VEK_VEC_FWRITE", "VEK_VEC_FREAD");
    check_file_form(vek_vec2_fwrite, vek_vec2_fread, Vek_Vector2{-1, 0.5}, 0xdeadbeef,
                    le_word(0xdeadbeef) + le_values<double>({-1, 0.5}), "VEK_VEC_FWRITE",
                    "VEK_VEC_FREAD");
    check_file_form(vek_vec3f_fwrite, vek_vec3f_fread, Vek_Vector3_f{1, 2, 3}, 258,
                    le_word(258) + le_values<float>({1, 2, 3}), "VEK_VEC_FWRITE", "VEK_VEC_FREAD");
    check_file_form(vek_vec2f_fwrite, vek_vec2f_fread, Vek_Vector2_f{-1, 0.5f}, 1,
                    le_word(1) + le_values<float>({-1, 0.5}), "VEK_VEC_FWRITE", "VEK_VEC_FREAD");
    // The registrations carry the vector module.
    TraceOn trace;
    Stream empty;
    Vek_Vector2 v{};
    EXPECT_EQ(vek_vec2_fread(empty, &v, nullptr), 0);
    EXPECT_EQ(trace_entry(1).file, "vekmath/linalg/vectorf_noc");
}

} // namespace
