// Little-endian number input and output: exact stored bytes, round trips, short reads and writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/vek_trace.h"
#include "vekmath/common/endian_io.h"
#include "vekmath/common/vek_err.h"

namespace {

using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

// Each width's reader and writer, and values with their stored bytes written out by hand.
template <typename T> struct Width;
// The tag token is pasted into the two function names and also kept as text, so the failure tests
// can rebuild the name they expect in the trace, such as vek_fread_lendian_ui32. The two tables
// are only declared here; a type listed in Widths needs both defined below, with bytes holding
// sizeof(T) entries per value.
#define DEFINE_WIDTH(wtag, T)                                                                      \
    template <> struct Width<T> {                                                                  \
        static int read(FILE* f, T* items, uint64_t n) { return vek_fread_lendian_##wtag(f, items, n); } \
        static int write(FILE* f, const T* items, uint64_t n) { return vek_fwrite_lendian_##wtag(f, items, n); } \
        static constexpr const char* tag = #wtag;                                                  \
        static const std::vector<T> values;                                                        \
        static const std::vector<uint8_t> bytes;                                                   \
    };
VEK_LENDIAN_TYPES(DEFINE_WIDTH)
#undef DEFINE_WIDTH

const std::vector<int16_t> Width<int16_t>::values = {1, -2, 0x1234, INT16_MIN};
// Low byte first: -2 is 0xFFFE and is stored as FE FF, and INT16_MIN is 0x8000, stored as 00 80.
const std::vector<uint8_t> Width<int16_t>::bytes = {0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x80};
const std::vector<uint16_t> Width<uint16_t>::values = {1, 0xFFFE, 0xABCD};
const std::vector<uint8_t> Width<uint16_t>::bytes = {0x01, 0x00, 0xFE, 0xFF, 0xCD, 0xAB};
const std::vector<int32_t> Width<int32_t>::values = {1, -2, 0x12345678, INT32_MIN};
const std::vector<uint8_t> Width<int32_t>::bytes = {0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,
                                                                0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80};
const std::vector<uint32_t> Width<uint32_t>::values = {1, 0xA1B2C3D4u};
const std::vector<uint8_t> Width<uint32_t>::bytes = {0x01, 0x00, 0x00, 0x00, 0xD4, 0xC3, 0xB2, 0xA1};
const std::vector<float> Width<float>::values = {1.0f, -2.5f};
// 1.0f has the bit pattern 0x3F800000 and -2.5f has 0xC0200000, each stored from its lowest byte
// up.
const std::vector<uint8_t> Width<float>::bytes = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0};
const std::vector<double> Width<double>::values = {1.0, -2.5};
const std::vector<uint8_t> Width<double>::bytes = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
                                                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0};

// Reads the whole stream from the start and leaves it at end of file, so a caller must rewind
// before reading again. The flush pushes buffered writes out first.
std::vector<uint8_t> file_bytes(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::vector<uint8_t> bytes;
    // An int keeps EOF apart from a stored 0xFF, which several of the tables contain.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

// The rewind puts the position back at the first byte and allows the switch from writing to
// reading. The caller closes the stream.
FILE* file_holding(const std::vector<uint8_t>& bytes) {
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

template <typename T> class EndianIo : public testing::Test {};
using Widths = testing::Types<int16_t, uint16_t, int32_t, uint32_t, float, double>;
TYPED_TEST_SUITE(EndianIo, Widths);

TYPED_TEST(EndianIo, WritesExactBytesAndReadsThemBack) {
    using W = Width<TypeParam>;
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // The result is a success flag, not an item count: four int16_t values still give 1.
    ASSERT_EQ(W::write(f, W::values.data(), W::values.size()), 1);
    EXPECT_EQ(file_bytes(f), W::bytes);

    std::rewind(f);
    std::vector<TypeParam> back(W::values.size());
    ASSERT_EQ(W::read(f, back.data(), back.size()), 1);
    // Comparing memory checks the exact bit patterns, for floating-point types too.
    EXPECT_EQ(std::memcmp(back.data(), W::values.data(), back.size() * sizeof(TypeParam)), 0);

    // Nothing to move succeeds, even without an array.
    EXPECT_EQ(W::write(f, nullptr, 0), 1);
    EXPECT_EQ(W::read(f, nullptr, 0), 1);
    std::fclose(f);
}

TYPED_TEST(EndianIo, ShortReadFillsWhatIsThereAndFails) {
    using W = Width<TypeParam>;
    std::vector<uint8_t> stored = W::bytes;
    // For int16_t this leaves 7 bytes: three whole items and half of the fourth.
    stored.pop_back(); // the last item lacks one byte
    FILE* f = file_holding(stored);
    std::vector<TypeParam> back(W::values.size());
    TraceOn trace_on;
    EXPECT_EQ(W::read(f, back.data(), back.size()), 0);
    EXPECT_EQ(trace_count(), 1);
    EXPECT_EQ(trace_entry(1).name, std::string("vek_fread_lendian_") + W::tag);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_READ);
    // Only the whole items are compared; what the incomplete last one holds is left open.
    EXPECT_EQ(std::memcmp(back.data(), W::values.data(), (back.size() - 1) * sizeof(TypeParam)), 0);
    std::fclose(f);
}

TYPED_TEST(EndianIo, ShortWriteFails) {
    using W = Width<TypeParam>;
    // mkstemp overwrites the X characters in place, so this must be a writable array.
    char path[] = "/tmp/endian_io_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // A stream opened for reading rejects output, which makes the write fail without needing a
    // full disk.
    FILE* read_only = std::fopen(path, "rb");
    TraceOn trace_on;
    EXPECT_EQ(W::write(read_only, W::values.data(), W::values.size()), 0);
    EXPECT_EQ(trace_count(), 1);
    EXPECT_EQ(trace_entry(1).name, std::string("vek_fwrite_lendian_") + W::tag);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_WRITE);
    std::fclose(read_only);
    // Unlike a tmpfile stream, this named file stays on disk until it is removed.
    std::remove(path);
}

TYPED_TEST(EndianIo, RefusesMissingStreamOrArray) {
    using W = Width<TypeParam>;
    FILE* f = std::tmpfile();
    TypeParam item{};
    struct Call {
        FILE* stream;
        TypeParam* items;
        bool write;
    } calls[] = {{nullptr, &item, false}, {nullptr, &item, true}, {f, nullptr, false}, {f, nullptr, true}};
    for (const Call& c : calls) {
        // Declared inside the loop so that each call is checked against its own single trace
        // entry.
        TraceOn trace_on;
        // The count of 1 matters: with a count of 0, a null array is accepted.
        int ok = c.write ? W::write(c.stream, c.items, 1) : W::read(c.stream, c.items, 1);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, std::string(c.write ? "vek_fwrite_lendian_" : "vek_fread_lendian_") + W::tag);
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_ILLEGAL_ARGUMENT);
    }
    std::fclose(f);
}

TEST(EndianIoExample, FourWordsFromFourteenBytes) {
    // Fourteen bytes make three 4-byte words with 2 bytes over, so the read fails but the first
    // three words must still arrive.
    FILE* f = file_holding({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0});
    uint32_t words[4] = {0, 0, 0, 0};
    TraceOn trace_on;
    EXPECT_EQ(vek_fread_lendian_ui32(f, words, 4), 0);
    EXPECT_EQ(trace_count(), 1);
    EXPECT_EQ(trace_entry(1).name, "vek_fread_lendian_ui32");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_READ);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 2u);
    EXPECT_EQ(words[2], 3u);
    std::fclose(f);
}

} // namespace
