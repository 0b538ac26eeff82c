// A copy of a strip-organised TIFF file with the raw bytes of its strips edited: the tags that say how the strips
// decode are kept, and the strips are written again with their new counts. For making damaged plates.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

inline bool copy_tiff_strips(const std::string& from, const std::string& to,
                             const std::function<void(uint32_t strip, std::vector<uint8_t>* bytes)>& edit) {
    TIFF* in = TIFFOpen(from.c_str(), "r");
    TIFF* out = in ? TIFFOpen(to.c_str(), "w") : nullptr;
    if (out) {
        for (uint32_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP}) {
            uint32_t value = 0;
            if (TIFFGetField(in, tag, &value)) TIFFSetField(out, tag, value);
        }
        for (uint32_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PLANARCONFIG,
                             TIFFTAG_PHOTOMETRIC, TIFFTAG_COMPRESSION}) {
            uint16_t value = 0;
            if (TIFFGetField(in, tag, &value)) TIFFSetField(out, tag, value);
        }
        uint32_t count = 0;
        void* tables = nullptr;
        if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &count, &tables)) TIFFSetField(out, TIFFTAG_JPEGTABLES, count, tables);
        for (uint32_t s = 0; s < TIFFNumberOfStrips(in); ++s) {
            std::vector<uint8_t> strip(size_t(TIFFGetStrileByteCount(in, s)));
            TIFFReadRawStrip(in, s, strip.data(), tmsize_t(strip.size()));
            edit(s, &strip);
            TIFFWriteRawStrip(out, s, strip.data(), tmsize_t(strip.size()));
        }
        TIFFClose(out);
    }
    if (in) TIFFClose(in);
    return out != nullptr;
}

} // namespace test_support
