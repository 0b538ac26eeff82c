// The property list written beside the module: byte for byte an independent transcription of its layout, and the
// way the stand-in host refuses lists that do not describe an effect with an entry point.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/stand_in_host.h"

namespace {

const std::string kModule = TERVO_LENS_MODULE;

std::string piplPath() { return kModule.substr(0, kModule.rfind('.')) + ".pipl"; }

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The layout transcribed from its description, in Python, sharing nothing with the C++ writer.
const char kTranscription[] = R"(
import struct, sys
def code(s): return struct.pack('<I', (ord(s[0]) << 24) | (ord(s[1]) << 16) | (ord(s[2]) << 8) | ord(s[3]))
def pascal(s): return bytes([len(s)]) + s.encode()
def zero(s): return s.encode() + b'\0'
def n32(v): return struct.pack('<I', v)
props = [('kind', code('eFKT')), ('name', pascal('tervo lens')), ('catg', pascal('Distort')),
         ('8664', zero('lensEntry')), ('wx86', zero('lensEntry')), ('ePVR', n32(2)), ('eSVR', n32(13)),
         ('eVER', n32(0x80000)), ('eINF', struct.pack('<H', 0)), ('eGLO', n32(0x2000000)), ('eGL2', n32(0x1400)),
         ('eMNA', pascal('EKL TervoLensImporter')), ('aeFL', n32(8))]
out = struct.pack('<II', 0, len(props))
for key, value in props:
    out += code('8BIM') + code(key) + struct.pack('<iI', 0, len(value)) + value + b'\0' * (-len(value) % 4)
sys.stdout.write(out.hex())
)";

// Two digits stand for one byte, high half first (0xa5 gives "a5"), so an offset in this text is
// twice the offset in the bytes.
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) s += digits[b >> 4], s += digits[b & 15];
    return s;
}

class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp writes the name it chose over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tervo_pipl_XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~ScratchDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

TEST(PropertyList, EqualsAnIndependentTranscription) {
    const std::string script = "/tmp/tervo_pipl_transcription.py";
    // The unnamed stream closes at the end of this statement, so the script is whole on disk
    // before python3 opens it.
    std::ofstream(script) << kTranscription;
    FILE* pipe = popen(("python3 " + script).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string expected;
    char buffer[1024];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) expected.append(buffer, got);
    ASSERT_EQ(pclose(pipe), 0);
    std::remove(script.c_str());
    const std::vector<uint8_t> written = readAll(piplPath());
    // 8 bytes of header, 13 properties with 16 bytes each ahead of the value, and 100 bytes of
    // values padded to multiples of 4: 8 + 208 + 100 = 316.
    EXPECT_EQ(written.size(), 316u);
    EXPECT_EQ(hex(written), expected);
    EXPECT_EQ(std::string(written.begin() + 12, written.begin() + 16), "dnik"); // "kind" as a little-endian number
}

TEST(PropertyList, HostFindsTheEntryPointThroughIt) {
    hostsim::Host host;
    std::string error;
    ASSERT_TRUE(host.load(kModule, &error)) << error;
    std::string name;
    EXPECT_TRUE(host.propertyList().zeroText(hostsim::fourCharCode("8664"), &name));
    EXPECT_EQ(name, "lensEntry");
    EXPECT_TRUE(host.propertyList().lengthText(hostsim::fourCharCode("eMNA"), &name));
    EXPECT_EQ(name, "EKL TervoLensImporter");
    EXPECT_EQ(host.globalSetup(), 0);
    EXPECT_TRUE(host.ledger().balanced()); // version and flags agree with the list
}

TEST(PropertyList, HostRefusesListsThatDoNotDescribeAnEffectEntry) {
    const std::vector<uint8_t> good = readAll(piplPath());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool writeList;
    };
    std::vector<Case> cases;
    cases.push_back({"no list", {}, false});
    std::vector<uint8_t> notEffect = good;
    notEffect[16] = 'X'; // the value of "kind"
    cases.push_back({"not an effect", notEffect, true});
    std::vector<uint8_t> otherEntry = good;
    // "lensE" first occurs in the value of "8664", at byte 96 and so at digit 192 of the text,
    // which is halved here. The name becomes "mensEntry"; the copy under "wx86" stays as it was.
    const size_t at = hex(good).find(hex({'l', 'e', 'n', 's', 'E'})) / 2;
    otherEntry[at] = 'm';
    cases.push_back({"entry point the module lacks", otherEntry, true});
    // Byte 100 falls inside the value that starts at 96, so of the entry point's name just "lens"
    // is left.
    cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 100), true});
    std::vector<uint8_t> overlong = good;
    overlong[20] = 0xff; // length of the first value runs past the end
    cases.push_back({"value past the end", overlong, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string module = dir.path() + "/tervoLens.aex";
        // The host is given the link's name, and the list is to be sought beside that. The "no
        // list" case rests on it: the real module has a good list next to it, which would let the
        // load succeed.
        ASSERT_EQ(symlink(kModule.c_str(), module.c_str()), 0);
        if (c.writeList) writeAll(dir.path() + "/tervoLens.pipl", c.bytes);
        hostsim::Host host;
        std::string error;
        EXPECT_FALSE(host.load(module, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(host.loaded());
    }
}
