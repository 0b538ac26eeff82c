// A Deflate strip's scanlines summed as they inflated, in one pass, against zlib's Adler-32 of the same bytes made
// one sample at a time: every sample size, distance and byte order, lengths around the blocks and chunks of the
// vector sum, and values whose differences borrow across lanes narrower than the sample.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "io_test_support.h"
#include "vekmath/image/io/tiff_deflate_rows.h"

namespace {

using namespace vek_tiff_deflate;
using io_test::Bytes;

// The scanline of T samples as libtiff's writer stored it, made plainly: each sample less the one `distance`
// samples before it, then its bytes reversed where `swap`.
template <class T>
Bytes stored_form(const Bytes& scanline, uint32_t distance, bool swap) {
    Bytes stored(scanline.size());
    for (size_t i = 0; i < scanline.size() / sizeof(T); ++i) {
        T value, before = 0;
        std::memcpy(&value, &scanline[i * sizeof(T)], sizeof(T));
        if (distance != 0 && i >= distance) std::memcpy(&before, &scanline[(i - distance) * sizeof(T)], sizeof(T));
        value = T(value - before);
        std::memcpy(&stored[i * sizeof(T)], &value, sizeof(T));
        if (swap) std::reverse(stored.begin() + i * sizeof(T), stored.begin() + (i + 1) * sizeof(T));
    }
    return stored;
}

template <class T>
uLong summed(uLong sum, const Bytes& scanline, uint32_t distance, bool swap) {
    const uint64_t count = scanline.size() / sizeof(T);
    if (distance == 0 && !swap) return adler32_of_inflated<T, false, false>(sum, scanline.data(), count, 0);
    if (distance == 0) return adler32_of_inflated<T, false, true>(sum, scanline.data(), count, 0);
    if (!swap) return adler32_of_inflated<T, true, false>(sum, scanline.data(), count, distance);
    return adler32_of_inflated<T, true, true>(sum, scanline.data(), count, distance);
}

// Sample values: random bytes; samples that step from just below to just above a power of 256 (each difference
// borrows across every narrower lane: 0x0000FFFF to 0x00010000 in 32 bits); every byte 0xFF (the largest column
// sums); and zeros.
enum Values { kRandom, kBorrowing, kAllOnes, kZeros };

Bytes scanline_of(Values values, size_t bytes, size_t sample, unsigned seed) {
    Bytes scanline(bytes, 0);
    std::mt19937 random(seed);
    for (size_t i = 0; i < bytes; ++i) {
        const size_t in_sample = i % sample, index = i / sample;
        switch (values) {
            case kRandom: scanline[i] = uint8_t(random()); break;
            case kAllOnes: scanline[i] = 0xFF; break;
            case kZeros: break;
            case kBorrowing: // little-endian samples alternating 0x..00FF..FF and 0x..0100..00, by the sample's halves
                if (index % 2 == 0)
                    scanline[i] = in_sample < std::max<size_t>(1, sample / 2) ? 0xFF : 0x00;
                else
                    scanline[i] = in_sample == sample / 2 ? 0x01 : 0x00;
                break;
        }
    }
    return scanline;
}

TEST(TiffDeflateRows, RowsSumAsZlibSumsTheBytesTheyInflatedFrom) {
    const size_t kCounts[] = {0, 1, 3, 4, 5, 8, 17, 100, 1031, 5000}; // samples: past 4 chunks of 4,096 bytes
    const uint32_t kDistances[] = {0, 1, 3, 4};
    int checked = 0;
    for (const size_t sample : {1, 2, 4})
        for (const Values values : {kRandom, kBorrowing, kAllOnes, kZeros})
            for (const uint32_t distance : kDistances)
                for (const bool swap : {false, true}) {
                    if (swap && sample == 1) continue;
                    for (const size_t count : kCounts) {
                        SCOPED_TRACE(testing::Message() << sample << "-byte samples, values " << values << ", distance "
                                                        << distance << (swap ? ", swapped" : "") << ", " << count);
                        const Bytes scanline = scanline_of(values, count * sample, sample, unsigned(count));
                        Bytes stored;
                        if (sample == 1)
                            stored = stored_form<uint8_t>(scanline, distance, swap);
                        else if (sample == 2)
                            stored = stored_form<uint16_t>(scanline, distance, swap);
                        else
                            stored = stored_form<uint32_t>(scanline, distance, swap);
                        // After an earlier row's sum, as the rows of a strip follow one another.
                        const uLong before = adler32(adler32(0, nullptr, 0), scanline.data(), uInt(count * sample / 2));
                        const uLong expected = adler32_z(before, stored.data(), stored.size());
                        uLong got;
                        if (sample == 1)
                            got = summed<uint8_t>(before, scanline, distance, swap);
                        else if (sample == 2)
                            got = summed<uint16_t>(before, scanline, distance, swap);
                        else
                            got = summed<uint32_t>(before, scanline, distance, swap);
                        EXPECT_EQ(got, expected);
                        ++checked;
                    }
                }
    EXPECT_EQ(checked, 4 * 4 * 10 * (1 + 2 + 2));
}

TEST(TiffDeflateRows, BytesSumAsZlibSumsThem) {
    for (const size_t bytes : {0, 1, 31, 32, 33, 4095, 4096, 4097, 5552, 5553, 12345, 70000})
        for (const Values values : {kRandom, kAllOnes}) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes, values " << values);
            const Bytes data = scanline_of(values, bytes, 1, unsigned(bytes));
            const uLong start = adler32(0, nullptr, 0);
            EXPECT_EQ(adler32_of(start, data.data(), data.size()), adler32_z(start, data.data(), data.size()));
            const uLong later = 0xFFF0FFF0; // both halves just below the modulus
            EXPECT_EQ(adler32_of(later, data.data(), data.size()), adler32_z(later, data.data(), data.size()));
        }
}

} // namespace
