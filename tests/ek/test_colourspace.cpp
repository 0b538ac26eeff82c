// Colour-space settings and look-up tables: the worked figures, a Python transcription of every formula, the
// half table against Python's half conversion, copies and the mended degenerate settings.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ek/colourspace_parameters.h"

namespace {

// One set of inputs for the tables; the name appears only in failure messages. floatFormat also
// serves to force table building where gamma 1 with the power law would otherwise need no
// conversion.
struct Setting {
    const char* name;
    int colourspace;
    float gamma, offset, white, black, softClip;
    bool floatFormat;
};

// CreateLUTs works from the settings, so it runs after the last of them is stored. The result is
// returned with its tables.
Ek_ColourspaceParameters built(const Setting& s)
{
    Ek_ColourspaceParameters c;
    c.Colourspace = _EK_COLORSPACE(s.colourspace);
    c.Gamma = s.gamma;
    c.Offset = s.offset;
    c.RefWhite = s.white;
    c.RefBlack = s.black;
    c.SoftClip = s.softClip;
    c.FloatFormat = _EK_BOOL(s.floatFormat ? 1 : 0);
    LookupTableHelperMethods::CreateLUTs(c);
    return c;
}

// Python's half conversion keeps a NaN's sign but not its payload, which the half type keeps: NaNs are
// compared by sign.
float canonicalNaN(float v)
{
    return std::isnan(v) ? std::copysign(std::numeric_limits<float>::quiet_NaN(), v) : v;
}

// The size counts elements, not bytes. A table that was not built adds nothing, so a missing table
// shows up as a shorter text.
template <typename E> void append(std::string& bytes, const std::unique_ptr<E[]>& table, uint64_t size)
{
    if (table)
        bytes.append(reinterpret_cast<const char*>(table.get()), size * sizeof(E));
}

// The tables in order 1 to 9, then maps A and B, as the oracle writes them.
std::string serialised(const Ek_ColourspaceParameters& c)
{
    // A table's length follows its index, not its output: m_encode8 and m_encodeFloat8 are indexed
    // by 16-bit codes and therefore have n16 entries.
    const uint64_t n8 = Ek_ColourspaceParameters::s_lutSize8, n16 = Ek_ColourspaceParameters::s_lutSize16;
    std::string bytes;
    append(bytes, c.m_decode16, n16);
    append(bytes, c.m_encode16, n16);
    append(bytes, c.m_decode8, n8);
    append(bytes, c.m_encode8, n16);
    append(bytes, c.m_decode16Float, n16);
    append(bytes, c.m_encodeFloat16, n16);
    append(bytes, c.m_decode8Float, n8);
    append(bytes, c.m_encodeFloat8, n16);
    // The NaNs are made uniform in a scratch copy, since the comparison is byte by byte and the
    // set passed in is const.
    if (c.m_halfTable) {
        std::unique_ptr<float[]> canonical(new float[n16]);
        for (uint64_t h = 0; h < n16; ++h)
            canonical[h] = canonicalNaN(c.m_halfTable[h]);
        append(bytes, canonical, n16);
    }
    bytes.append(reinterpret_cast<const char*>(&c.m_encodeFloat16Map), sizeof(Ek_FloatIndexMap));
    bytes.append(reinterpret_cast<const char*>(&c.m_encodeFloat8Map), sizeof(Ek_FloatIndexMap));
    return bytes;
}

// The hexadecimal form is exact, so the script computes from the same bits: 2.2f is written as
// 0x1.19999ap+1, where a short decimal could be read back as a slightly different number.
std::string hex(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", double(v));
    return text;
}

TEST(Colourspace, TablesMatchPythonTranscription)
{
    const Setting settings[] = {
        {"power law, gamma 2.2", 0, 2.2f, 0, 685, 95, 0, false},
        {"power law, gamma 1, float files", 0, 1.0f, 0, 685, 95, 0, true},
        {"power law, gamma 0.45", 0, 0.45f, 0, 685, 95, 0, false},
        {"log, defaults", 1, 1.0f, 0, 685, 95, 0, false},
        {"log, gamma 0.6, offset, soft clip", 1, 0.6f, 37.5f, 700, 90, 20, false},
        {"log, black above white", 1, 1.0f, 0, 685, 700, 0, false},
        {"log, offset beyond white", 1, 1.0f, 300, 685, 95, 0, false},
        {"fixed curve", 2, 1.0f, 0, 685, 95, 0, false},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string in = (folder.path() + "/settings.txt").toStdString();
    const std::string out = (folder.path() + "/tables.bin").toStdString();
    std::string lines, ours;
    // End offset of each setting's bytes in ours, so that one long comparison can be split up
    // again by setting.
    std::vector<size_t> ends;
    for (const Setting& s : settings) {
        // Six numbers for each setting. floatFormat is not among them: it decides whether tables
        // are built here, not what the script is asked to compute.
        lines += std::to_string(s.colourspace) + " " + hex(s.gamma) + " " + hex(s.offset) + " " + hex(s.white) + " " +
                 hex(s.black) + " " + hex(s.softClip) + "\n";
        ours += serialised(built(s));
        ends.push_back(ours.size());
    }
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the script opens it.
    std::ofstream(in) << lines;
    std::string script = __FILE__;
    script = script.substr(0, script.find_last_of('/')) + "/lut_oracle.py";
    ASSERT_EQ(std::system(("python3 " + script + " " + in + " " + out).c_str()), 0);
    std::ifstream file(out, std::ios::binary);
    const std::string theirs((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Must stop the test on a mismatch: the memcmp below reads both texts at offsets taken from
    // ours alone.
    ASSERT_EQ(theirs.size(), ours.size());
    size_t start = 0;
    for (size_t k = 0; k < ends.size(); ++k) {
        const size_t length = ends[k] - start;
        const bool same = std::memcmp(ours.data() + start, theirs.data() + start, length) == 0;
        size_t first = 0;
        // Runs only when the blocks differ, and finds the offset within this setting's block for
        // the message.
        while (!same && first < length && ours[start + first] == theirs[start + first])
            ++first;
        EXPECT_TRUE(same) << settings[k].name << ": first differing byte " << first;
        start = ends[k];
    }
}

TEST(Colourspace, WorkedFigures)
{
    const Ek_ColourspaceParameters power = built({"", 0, 2.2f, 0, 685, 95, 0, false});
    // These figures fit 65535 * (i / 255)^(1 / 2.2) rounded to the nearest integer: i = 1 gives
    // about 5279.48 and i = 128 about 47908.67, hence 47909.
    EXPECT_EQ(power.m_decode8[1], 5279);
    EXPECT_EQ(power.m_decode8[128], 47909);
    EXPECT_EQ(power.m_decode8[255], 65535);

    // The figures place 8-bit code i at 4i on the scale of the reference levels. Code 23 is 92,
    // below black at 95, and 24 is 96, just above it; 171 is 684, below white at 685, and 172 is
    // 688, so it saturates.
    const Ek_ColourspaceParameters log = built({"", 1, 1.0f, 0, 685, 95, 0, false});
    for (int i = 0; i <= 23; ++i)
        EXPECT_EQ(log.m_decode8[i], 0) << i;
    EXPECT_EQ(log.m_decode8[24], 21);
    EXPECT_EQ(log.m_decode8[171], 65213);
    for (int i = 172; i < 256; ++i)
        EXPECT_EQ(log.m_decode8[i], 65535) << i;
    int firstNonZero = 0;
    while (log.m_decode16[firstNonZero] == 0)
        ++firstNonZero;
    // On the same scale a 16-bit code is divided by 64, so black lies at 6080. Codes 6081 and 6082
    // come to about 0.33 and 0.67, and 6082 is the first to round up to 1. White lies at 43840,
    // since 685 * 64 = 43840.
    EXPECT_EQ(firstNonZero, 6082);
    EXPECT_LT(log.m_decode16[43839], 65535);
    for (int i = 43840; i < 65536; ++i)
        ASSERT_EQ(log.m_decode16[i], 65535) << i;
    EXPECT_EQ(log.m_halfTable, nullptr);

    const Ek_ColourspaceParameters fixed = built({"", 2, 1.0f, 0, 685, 95, 0, false});
    for (int i = 0; i <= 16; ++i)
        EXPECT_EQ(fixed.m_decode8[i], 0) << i;
    // Unlike the log curve, which is full from code 172, this one reaches 65535 at code 255 only.
    EXPECT_EQ(fixed.m_decode8[17], 10);
    EXPECT_EQ(fixed.m_decode8[254], 64517);
    EXPECT_EQ(fixed.m_decode8[255], 65535);

    const Ek_ColourspaceParameters identity = built({"", 0, 1.0f, 0, 685, 95, 0, true});
    // 257 is 65535 / 255, so code 255 lands exactly on 65535 and no rounding is involved.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(identity.m_decode8[i], 257 * i);
    for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(identity.m_decode16[i], i);

    // No conversion required: nothing built.
    Ek_ColourspaceParameters plain;
    EXPECT_FALSE(plain.bConversionRequired());
    LookupTableHelperMethods::CreateLUTs(plain);
    EXPECT_EQ(plain.m_decode8, nullptr);
    EXPECT_EQ(plain.m_halfTable, nullptr);
}

// Every half pattern against Python's own half conversion ('e'), raised where the rule says.
TEST(Colourspace, HalfTableMatchesPythonHalves)
{
    const Ek_ColourspaceParameters identity = built({"", 0, 1.0f, 0, 685, 95, 0, true});
    QTemporaryDir folder;
    const std::string out = (folder.path() + "/halves.bin").toStdString();
    // The script text holds a real newline between its two statements, inside the shell's double
    // quotes, and so uses single quotes itself. It writes the 65536 values as little-endian floats
    // in order of their bit pattern.
    ASSERT_EQ(std::system(("python3 -c \"import struct,sys\nopen(sys.argv[1],'wb').write(b''.join(struct.pack('<f', "
                           "struct.unpack('<e', struct.pack('<H', h))[0]) for h in range(65536)))\" " +
                           out)
                              .c_str()),
              0);
    std::ifstream file(out, std::ios::binary);
    const std::string halves((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(halves.size(), 65536u * 4);
    int differing = 0;
    for (uint32_t h = 0; h < 65536; ++h) {
        float expected;
        std::memcpy(&expected, halves.data() + 4 * h, 4);
        const float got = canonicalNaN(identity.m_halfTable[h]);
        // Comparing bits tells -0 from 0 and lets equal NaNs match, neither of which == would do.
        // Differences are counted so that a broken table gives one message, not thousands.
        differing += std::memcmp(&got, &expected, 4) != 0;
    }
    EXPECT_EQ(differing, 0);

    const Ek_ColourspaceParameters powered = built({"", 0, 2.2f, 0, 685, 95, 0, false});
    // Negative zero, -1, both infinities, a NaN and zero: with gamma 2.2 these must come through
    // as they are. Raising -1 to a fractional power, for instance, would give a NaN.
    for (uint32_t h : {0x8000u, 0xBC00u, 0x7C00u, 0xFC00u, 0x7E00u, 0u}) {
        float expected;
        std::memcpy(&expected, halves.data() + 4 * h, 4);
        float got = canonicalNaN(powered.m_halfTable[h]);
        EXPECT_EQ(std::memcmp(&got, &expected, 4), 0) << std::hex << h;
    }
    EXPECT_EQ(powered.m_halfTable[0x3C00], 1.0f);
}

TEST(Colourspace, DegenerateSettingsLeaveNoUndefinedEntry)
{
    // White 0, or white and black beyond 1024: black stays below white, so the gain is finite.
    for (const Setting& s : {Setting{"", 1, 1.0f, 0, 0, 0, 0, false}, Setting{"", 1, 1.0f, 0, 2000, 3000, 0, false}}) {
        const Ek_ColourspaceParameters c = built(s);
        ASSERT_NE(c.m_decode16Float, nullptr);
        // A step of 97 samples 676 entries, odd and even codes alike.
        for (int i = 0; i < 65536; i += 97)
            EXPECT_FALSE(std::isnan(c.m_decode16Float[i])) << i;
    }
    // A gamma of 0, below 0 or NaN: every entry is defined (NaN stores 0).
    for (float gamma : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const Ek_ColourspaceParameters c = built({"", 1, gamma, 0, 685, 95, 0, false});
        ASSERT_NE(c.m_decode8, nullptr);
        const Ek_ColourspaceParameters p = built({"", 0, gamma, 0, 685, 95, 0, true});
        ASSERT_NE(p.m_decode8, nullptr);
    }
    const Ek_ColourspaceParameters nan = built({"", 0, std::numeric_limits<float>::quiet_NaN(), 0, 685, 95, 0, true});
    EXPECT_EQ(nan.m_decode8[10], 0);

    // A colour space without a rule builds nothing.
    Ek_ColourspaceParameters unknown;
    unknown.Colourspace = _EK_COLORSPACE(3);
    // The float flag makes a conversion necessary, so the empty result comes from the colour space
    // and not from settings that need no tables anyway.
    unknown.FloatFormat = _EK_BOOL(1);
    LookupTableHelperMethods::CreateLUTs(unknown);
    EXPECT_EQ(unknown.m_decode16, nullptr);
    EXPECT_EQ(unknown.m_encodeFloat8, nullptr);

    // A power-law decoding table flat at its top: the anchor search stays inside the table.
    const Ek_ColourspaceParameters steep = built({"", 0, 1e6f, 0, 685, 95, 0, false});
    // With 1 / gamma at one millionth, code 1 already decodes to about 65534 and the table holds
    // 65535 from about code 32 on, so almost the whole table is one flat run.
    ASSERT_NE(steep.m_encodeFloat16, nullptr);
}

TEST(Colourspace, CopiesComparisonAndText)
{
    const Ek_ColourspaceParameters log = built({"", 1, 0.6f, 10, 700, 90, 20, false});
    Ek_ColourspaceParameters copy(log);
    EXPECT_TRUE(copy.equals(log, 0.0f));
    EXPECT_NE(copy.m_decode16.get(), log.m_decode16.get());
    EXPECT_EQ(std::memcmp(copy.m_decode16.get(), log.m_decode16.get(), 65536 * 2), 0);

    Ek_ColourspaceParameters assigned;
    assigned = log;
    EXPECT_EQ(serialised(assigned), serialised(log));
    // Self-assignment must keep the same block, so the address is compared, not just the contents.
    const uint16_t* kept = assigned.m_decode16.get();
    assigned = assigned;
    EXPECT_EQ(assigned.m_decode16.get(), kept);
    assigned = Ek_ColourspaceParameters();
    EXPECT_EQ(assigned.m_decode16, nullptr);

    Ek_ColourspaceParameters other(log);
    other.releaseTables();
    EXPECT_TRUE(other.equals(log, 1.0f)); // tables take no part
    // The smallest possible step up from 20; the 100 merely gives the direction. It must count as
    // a difference even at tolerance 1, so the tolerance does not cover SoftClip.
    other.SoftClip = std::nextafter(log.SoftClip, 100.0f);
    EXPECT_FALSE(other.equals(log, 1.0f));
    // Restores SoftClip, so that the map's split is the one difference left. The index maps do
    // take part in the comparison, although the tables do not.
    other = log;
    other.m_encodeFloat8Map.split = std::nextafter(log.m_encodeFloat8Map.split, 100.0f);
    EXPECT_FALSE(other.equals(log, 1.0f));

    // The set's text is its name line alone.
    QString text;
    QTextStream stream(&text);
    copy.bStreamOut(stream, "", true);
    EXPECT_EQ(text, QString("Colorspace.name=\"Colorspace\"\n"));
}

} // namespace
