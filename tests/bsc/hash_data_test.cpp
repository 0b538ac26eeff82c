// SHA-1 hash against Python's hashlib, its printed form, comparison and copies; boxed values.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bsc/abstract_data.h"
#include "bsc/hash.h"

namespace {

// The digests of byte strings (given in hexadecimal) as hashlib gives them, in one run of Python.
std::vector<std::string> oracleSha1(const std::vector<std::string>& hexInputs)
{
    // The loop needs a line of its own, since Python allows no compound statement after the import
    // on the same line. The inputs are hexadecimal digits, so single quotes suffice, and they keep
    // an empty input as an argument.
    std::string command = "python3 -c \"import hashlib,sys\nfor h in sys.argv[1:]: "
                          "print(hashlib.sha1(bytes.fromhex(h)).hexdigest())\"";
    for (const std::string& hex : hexInputs)
        command += " '" + hex + "'";
    std::vector<std::string> digests;
    FILE* pipe = popen(command.c_str(), "r");
    // A failed start gives an empty list, which the caller's check of the size turns into a test
    // failure.
    if (!pipe)
        return digests;
    // Room for 40 digits, the line feed and the terminator, so one read takes a whole line.
    std::array<char, 128> line{};
    while (fgets(line.data(), line.size(), pipe)) {
        std::string out = line.data();
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        digests.push_back(out);
    }
    pclose(pipe);
    return digests;
}

// Finishes the hash as a side effect, hence the non-const reference. Two digits per byte keep
// leading zeros, unlike toString.
std::string digestHex(Bsc::Hash& hash)
{
    const unsigned char* digest = hash.finish();
    std::string out;
    char two[3];
    for (int i = 0; i < 20; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        out += two;
    }
    return out;
}

TEST(Hash, DigestsMatchHashlibAndPrintWithoutLeadingZeros)
{
    // The last two inputs are UTF-16 code units with the low byte first: "ab" becomes 61 00 62 00,
    // and 0x20ac becomes ac 20.
    const std::vector<std::string> oracle = oracleSha1({"616263", "", "61006200", "ac20"});
    ASSERT_EQ(oracle.size(), 4u);

    Bsc::Hash abc;
    abc.update("abc", 3);
    EXPECT_EQ(digestHex(abc), oracle[0]);
    // The digest byte 06 prints as a lone 6, so this text has 39 digits instead of 40.
    EXPECT_EQ(abc.toString(), QString("a9993e36476816aba3e25717850c26c9cd0d89d"));

    Bsc::Hash empty;
    // Printing finishes the hash by itself; the digest read next is already final.
    EXPECT_EQ(empty.toString(), QString("da39a3ee5e6b4bd3255bfef95601890afd879"));
    EXPECT_EQ(digestHex(empty), oracle[1]);

    Bsc::Hash text;
    text.update(QString("ab"));
    EXPECT_EQ(digestHex(text), oracle[2]);
    Bsc::Hash wide; // a code unit above 0xff: low byte first
    wide.update(QString(QChar(0x20ac)));
    EXPECT_EQ(digestHex(wide), oracle[3]);
}

TEST(Hash, EqualityNeedsBothFinished)
{
    Bsc::Hash a, b;
    a.update("xyz", 3);
    b.update("xyz", 3);
    // An unfinished hash equals nothing, not even itself.
    EXPECT_FALSE(a == a);
    EXPECT_TRUE(a != b);
    a.finish();
    EXPECT_FALSE(a == b);
    b.finish();
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);

    // Finishing again keeps the first digest.
    const std::string first = digestHex(a);
    a.finish();
    a.toString();
    EXPECT_EQ(digestHex(a), first);
}

TEST(Hash, CopiesTakeFlagAndDigestAndStartAFreshState)
{
    Bsc::Hash finished;
    finished.update("abc", 3);
    finished.finish();

    Bsc::Hash open;
    open.update("zzz", 3);
    // The target's own input "zzz" no longer counts; it takes over the finished digest.
    open = finished;
    EXPECT_TRUE(open.getInitialized());
    EXPECT_TRUE(open == finished);

    Bsc::Hash unfinished;
    unfinished.update("q", 1);
    Bsc::Hash copy(unfinished); // a fresh running state, not the source's
    EXPECT_FALSE(copy.getInitialized());
    // Had the source's "q" come along, this would be the digest of "qabc".
    copy.update("abc", 3);
    EXPECT_EQ(copy.toString(), QString("a9993e36476816aba3e25717850c26c9cd0d89d"));
}

struct Counted {
    static int clones, deletes;
    // The holder knows its value only as void*, so this pair must agree on the real type, here
    // int.
    static void* clone(const void* p) { ++clones; return new int(*static_cast<const int*>(p)); }
    static void destroy(void* p) { ++deletes; delete static_cast<int*>(p); }
};
int Counted::clones = 0;
int Counted::deletes = 0;

TEST(AbstractData, HoldersOwnOneCopyEach)
{
    // The counters are static and outlive a run, so they are reset in case the test is repeated in
    // one process.
    Counted::clones = Counted::deletes = 0;
    {
        Bsc::AbstractData none;
        EXPECT_TRUE(none.Empty());
        EXPECT_EQ(none.Type(), nullptr);
        Bsc::AbstractData noneCopy(none);
        none = noneCopy;
        EXPECT_EQ(Counted::clones + Counted::deletes, 0);

        Bsc::AbstractData held(new int(7), &typeid(int), &Counted::clone, &Counted::destroy);
        Bsc::AbstractData copy(held);
        // Only the copy cloned; the first holder took over the pointer it was given.
        EXPECT_EQ(Counted::clones, 1);
        EXPECT_NE(copy.Data(), held.Data());
        EXPECT_EQ(*static_cast<const int*>(copy.Data()), 7);
        EXPECT_EQ(copy.Type(), &typeid(int));

        held = held;
        EXPECT_FALSE(held.Empty());
        EXPECT_EQ(*static_cast<const int*>(held.Data()), 7);

        copy = none; // releases its value
        EXPECT_TRUE(copy.Empty());
        // The one deletion is that of the copy's value, so the self-assignment above deleted
        // nothing.
        EXPECT_EQ(Counted::deletes, 1);
    }
    // Two values existed, the original 7 and its clone, and each is deleted once.
    EXPECT_EQ(Counted::deletes, 2);
}

} // namespace
