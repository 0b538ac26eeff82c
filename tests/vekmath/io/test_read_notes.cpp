// Read notes: what libjpeg, libtiff and libpng report without failing a read, kept by libjpeg's codes, libtiff's
// modules and where libpng spoke, bounded in number, and what each means for the pixels; on files made by cjpeg,
// ImageMagick and tiffcp and then edited as damage and careless writers edit them.
#include <gtest/gtest.h>

// jpeglib.h wants the stdio types declared before it.
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/vekmath/io/io_test_support.h"
#include "vekmath/image/io/jpeg_io.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/tiff_io.h"

namespace {

using io_test::Bytes;

// Offset of the `nth` (from 0) marker `marker` of a JPEG stream: segments are skipped by their lengths, scans'
// entropy-coded data byte by byte (stuffed zeros and restart markers belong to the data).
size_t marker_at(const Bytes& b, uint8_t marker, int nth = 0) {
    size_t i = 2;
    while (i + 1 < b.size()) {
        if (b[i] != 0xFF || b[i + 1] == 0xFF) {
            ++i;
            continue;
        }
        const uint8_t m = b[i + 1];
        if (m == marker && nth-- == 0) return i;
        if (m == 0xD9 || i + 3 >= b.size()) break;
        i += 2 + size_t(b[i + 2]) * 256 + b[i + 3];
        if (m != 0xDA) continue;
        while (i + 1 < b.size() && !(b[i] == 0xFF && b[i + 1] != 0 && (b[i + 1] < 0xD0 || b[i + 1] > 0xD7))) ++i;
    }
    ADD_FAILURE() << "no marker " << int(marker);
    return 0;
}

// Offset of the `nth` restart marker inside the first scan's data.
size_t restart_at(const Bytes& b, int nth) {
    for (size_t i = marker_at(b, 0xDA); i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7 && nth-- == 0) return i;
    ADD_FAILURE() << "no restart marker";
    return 0;
}

Bytes inserted(Bytes b, size_t at, size_t count, uint8_t value) {
    b.insert(b.begin() + std::ptrdiff_t(at), count, value);
    return b;
}

struct Notes {
    explicit Notes(Vek_Image* read) : image(read), notes(*vek_read_notes_get()) {}
    ~Notes() { vek_image_free(image); }
    Vek_Image* image;
    Vek_ReadNotes notes;
};

// A note as the readers make it, with its words.
Vek_ReadNote note_of(int32_t source, int32_t in_pixel_data, const char* module = nullptr, const char* text = "") {
    Vek_ReadNote note = vek_read_note_make(source, 0, in_pixel_data, module);
    std::snprintf(note.text, sizeof note.text, "%s", text);
    return note;
}

Vek_ReadNote libtiff_note(const char* module, int32_t in_pixel_data, const char* text) {
    return note_of(VEK_NOTE_LIBTIFF, in_pixel_data, module, text);
}

template <class T>
T get(const Bytes& b, size_t at, bool little) {
    T v = 0;
    for (size_t k = 0; k < sizeof(T); ++k) v |= T(T(b[at + k]) << (8 * (little ? k : sizeof(T) - 1 - k)));
    return v;
}

template <class T>
void put(Bytes* b, T v, bool little) {
    for (size_t k = 0; k < sizeof(T); ++k) b->push_back(uint8_t(v >> (8 * (little ? k : sizeof(T) - 1 - k))));
}

// A classic TIFF file with `count` private tags (40000 on) that libtiff does not know added to its directory.
Bytes with_unknown_tags(Bytes b, uint16_t count) {
    const bool little = b[0] == 'I';
    const uint32_t directory = get<uint32_t>(b, 4, little);
    const uint16_t entries = get<uint16_t>(b, directory, little);
    std::vector<Bytes> all;
    for (uint16_t k = 0; k < entries; ++k) {
        const size_t at = directory + 2 + 12 * size_t(k);
        all.emplace_back(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + 12));
    }
    for (uint16_t k = 0; k < count; ++k) {
        Bytes entry;
        put<uint16_t>(&entry, uint16_t(40000 + k), little), put<uint16_t>(&entry, 3, little);
        put<uint32_t>(&entry, 1, little), put<uint16_t>(&entry, 7, little), put<uint16_t>(&entry, 0, little);
        all.push_back(entry);
    }
    std::sort(all.begin(), all.end(), [little](const Bytes& a, const Bytes& c) {
        return get<uint16_t>(a, 0, little) < get<uint16_t>(c, 0, little);
    });
    if (b.size() % 2) b.push_back(0);
    const uint32_t moved = uint32_t(b.size());
    put<uint16_t>(&b, uint16_t(all.size()), little);
    for (const Bytes& entry : all) b.insert(b.end(), entry.begin(), entry.end());
    put<uint32_t>(&b, 0, little);
    Bytes offset;
    put<uint32_t>(&offset, moved, little);
    std::copy(offset.begin(), offset.end(), b.begin() + 4);
    return b;
}

// The middle of the middle strip's data.
size_t strip_middle(const std::string& path) {
    io_test::QuietTiff quiet;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return 0;
    uint64_t *offsets = nullptr, *counts = nullptr;
    const uint32_t strip = TIFFNumberOfStrips(tiff) / 2;
    size_t middle = 0;
    if (TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts))
        middle = size_t(offsets[strip] + counts[strip] / 2);
    TIFFClose(tiff);
    return middle;
}

} // namespace

// Stray bytes between header segments before the first scan are padding: the file reads pixel for pixel as the
// clean one, with a harmless note. Where a scan's data ends (before the end of image, a restart marker or the next
// scan's segments) they mean the scan decoded to another length than its data: damage. (The Huffman decoder's
// look-ahead takes up to 8 bytes past a scan's data without a word, so 16 are inserted there.) A cut file is
// truncated.
TEST(ReadNotes, JpegStrayBytesAreHarmlessBeforeTheFirstScanAndDamageWhereAScanEnds) {
    io_test::ScratchFolder folder;
    const std::string ppm = folder.file("noise.ppm");
    int status = -1;
    io_test::run("oiiotool --pattern noise:type=gaussian:mean=0.5:stddev=0.25:seed=4 64x48 3 --blur 5x5 -d uint8 -o '" +
                     ppm + "' && cd '" + folder.file("") +
                     "' && cjpeg noise.ppm > base.jpg && cjpeg -progressive noise.ppm > progressive.jpg && "
                     "cjpeg -arithmetic noise.ppm > arithmetic.jpg && cjpeg -restart 1 noise.ppm > restart.jpg",
                 &status);
    ASSERT_EQ(status, 0);
    const Bytes base = io_test::read_bytes(folder.file("base.jpg"));
    const Bytes progressive = io_test::read_bytes(folder.file("progressive.jpg"));
    const Bytes arithmetic = io_test::read_bytes(folder.file("arithmetic.jpg"));
    const Bytes restart = io_test::read_bytes(folder.file("restart.jpg"));

    const struct {
        const char* name;
        const Bytes* clean;
        Bytes edited;
        int32_t meaning;
    } kCases[] = {
        {"2 before DQT", &base, inserted(base, marker_at(base, 0xDB), 2, 0), VEK_NOTE_HARMLESS},
        {"2 before DHT", &base, inserted(base, marker_at(base, 0xC4), 2, 0), VEK_NOTE_HARMLESS},
        {"2 before SOS", &base, inserted(base, marker_at(base, 0xDA), 2, 0), VEK_NOTE_HARMLESS},
        {"1 before the first SOS, progressive", &progressive, inserted(progressive, marker_at(progressive, 0xDA), 1, 0),
         VEK_NOTE_HARMLESS},
        {"2 before DQT, arithmetic", &arithmetic, inserted(arithmetic, marker_at(arithmetic, 0xDB), 2, 0),
         VEK_NOTE_HARMLESS},
        {"16 before EOI", &base, inserted(base, marker_at(base, 0xD9), 16, 0x55), VEK_NOTE_STRAY_DATA},
        {"16 before EOI, arithmetic", &arithmetic, inserted(arithmetic, marker_at(arithmetic, 0xD9), 16, 0x55),
         VEK_NOTE_STRAY_DATA},
        {"16 before the second scan", &progressive, inserted(progressive, marker_at(progressive, 0xDA, 1), 16, 0x55),
         VEK_NOTE_STRAY_DATA},
        {"16 before a restart marker", &restart, inserted(restart, restart_at(restart, 0), 16, 0x55),
         VEK_NOTE_STRAY_DATA},
        {"cut to two thirds", &base, Bytes(base.begin(), base.begin() + std::ptrdiff_t(base.size() * 2 / 3)),
         VEK_NOTE_TRUNCATED},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("edited.jpg");
        io_test::write_bytes(path, *c.clean);
        const Notes clean(vek_read_jpeg_image(path.c_str(), nullptr, nullptr, nullptr));
        ASSERT_NE(clean.image, nullptr);
        EXPECT_EQ(clean.notes.count, 0u);
        io_test::write_bytes(path, c.edited);
        const Notes edited(vek_read_jpeg_image(path.c_str(), nullptr, nullptr, nullptr));
        ASSERT_NE(edited.image, nullptr);
        ASSERT_GE(edited.notes.count, 1u);
        const Vek_ReadNote& first = edited.notes.notes[0];
        EXPECT_EQ(first.source, VEK_NOTE_LIBJPEG);
        EXPECT_EQ(first.meaning, c.meaning) << first.text;
        if (c.meaning == VEK_NOTE_HARMLESS) {
            EXPECT_EQ(edited.notes.damaging, 0u);
            EXPECT_EQ(first.code, JWRN_EXTRANEOUS_DATA);
            EXPECT_EQ(first.scan_begun, 0);
            io_test::expect_same(edited.image, clean.image);
        } else {
            EXPECT_EQ(edited.notes.first_damage.meaning, c.meaning);
            EXPECT_EQ(first.scan_begun, 1);
        }
        if (c.meaning == VEK_NOTE_STRAY_DATA) {
            EXPECT_GT(first.parameters[0], 0) << first.text;
        }
    }

    // A note holds only the parameters its message takes: a cut file's end takes none, so after the note on stray
    // bytes (their count and the marker) and libjpeg's trace messages its parameters are 0, not theirs.
    Bytes stray_and_cut = inserted(base, marker_at(base, 0xDB), 2, 0);
    stray_and_cut.resize(stray_and_cut.size() * 2 / 3);
    io_test::write_bytes(folder.file("edited.jpg"), stray_and_cut);
    const Notes both(vek_read_jpeg_image(folder.file("edited.jpg").c_str(), nullptr, nullptr, nullptr));
    ASSERT_NE(both.image, nullptr);
    ASSERT_GE(both.notes.kept, 2);
    EXPECT_EQ(both.notes.notes[0].code, JWRN_EXTRANEOUS_DATA);
    EXPECT_EQ(both.notes.notes[0].parameters[0], 2);
    EXPECT_EQ(both.notes.notes[0].parameters[1], 0xDB);
    EXPECT_EQ(both.notes.notes[1].code, JWRN_JPEG_EOF);
    for (int k = 1; k < both.notes.kept; ++k) {
        EXPECT_EQ(both.notes.notes[k].parameters[0], 0) << both.notes.notes[k].text;
        EXPECT_EQ(both.notes.notes[k].parameters[1], 0) << both.notes.notes[k].text;
    }

    // Each read starts afresh: the clean file after a damaged one has no notes.
    const Notes clean(vek_read_jpeg_image(folder.file("base.jpg").c_str(), nullptr, nullptr, nullptr));
    EXPECT_EQ(clean.notes.count, 0u);
}

// What a libjpeg note means for the pixels, by its code; stray bytes by whether a scan had begun.
TEST(ReadNotes, LibjpegCodesGiveTheirMeaning) {
    const struct {
        int32_t code;
        int32_t error;
        int32_t scan_begun;
        int32_t meaning;
    } kCases[] = {
        {JWRN_EXTRANEOUS_DATA, 0, 1, VEK_NOTE_STRAY_DATA},
        {JWRN_EXTRANEOUS_DATA, 0, 0, VEK_NOTE_HARMLESS},
        {JWRN_MUST_RESYNC, 0, 1, VEK_NOTE_DAMAGED},
        {JWRN_HIT_MARKER, 0, 1, VEK_NOTE_DAMAGED},
        {JWRN_HUFF_BAD_CODE, 0, 1, VEK_NOTE_DAMAGED},
        {JWRN_BOGUS_PROGRESSION, 0, 1, VEK_NOTE_DAMAGED},
        {JWRN_JPEG_EOF, 0, 1, VEK_NOTE_TRUNCATED},
        {JWRN_JFIF_MAJOR, 0, 0, VEK_NOTE_HARMLESS},
        {JWRN_BOGUS_ICC, 0, 0, VEK_NOTE_HARMLESS},
        {JERR_CONVERSION_NOTIMPL, 1, 0, VEK_NOTE_UNSUPPORTED},
        {JERR_BAD_HUFF_TABLE, 1, 1, VEK_NOTE_DAMAGED},
    };
    for (const auto& c : kCases) {
        Vek_ReadNote note = note_of(VEK_NOTE_LIBJPEG, c.scan_begun);
        note.code = c.code;
        note.error = c.error;
        note.scan_begun = c.scan_begun;
        EXPECT_EQ(vek_read_notes_meaning(&note), c.meaning) << c.code;
    }
}

// A libpng note is damage where it is on the image data, whatever libpng called it, and harmless on an ancillary
// chunk; the words do not count. The PNG reader's note on surplus after a verified stream is harmless by its code.
TEST(ReadNotes, LibpngNotesMeanDamageOnTheImageDataOnly) {
    const struct {
        const char* text;
        int32_t in_pixel_data;
        int32_t meaning;
        int32_t code;
    } kCases[] = {
        {"IDAT: incorrect data check", 1, VEK_NOTE_DAMAGED, -1},
        {"IDAT: Too much image data", 1, VEK_NOTE_DAMAGED, -1},
        {"tRNS: CRC error", 0, VEK_NOTE_HARMLESS, -1},
        {"IDAT: incorrect data check", 0, VEK_NOTE_HARMLESS, -1},
        {"IDAT: 3 bytes after the verified zlib stream", 1, VEK_NOTE_HARMLESS, VEK_PNG_DATA_SURPLUS},
        {"IDAT: Not enough image data", 1, VEK_NOTE_DAMAGED, VEK_PNG_DATA_REFUSED},
    };
    for (const auto& c : kCases) {
        Vek_ReadNote note = note_of(VEK_NOTE_LIBPNG, c.in_pixel_data, nullptr, c.text);
        note.code = c.code;
        EXPECT_EQ(vek_read_notes_meaning(&note), c.meaning) << c.text << " " << c.in_pixel_data;
    }
}

// However many notes come, memory stays bounded and neither the fact of damage nor its first instance is lost.
TEST(ReadNotes, AFloodOfNotesKeepsTheFirstDamage) {
    vek_read_notes_clear();
    Vek_ReadNote tag = libtiff_note("TIFFReadDirectory", 0, "Unknown field with tag 40000 (0x9c40) encountered");
    Vek_ReadNote broken = libtiff_note("PackBitsDecode", 1, "Discarding 3 bytes to avoid buffer overrun");
    Vek_ReadNote later = libtiff_note("TIFFFillStrip", 1, "Read error on strip 4");
    later.error = 1;
    for (int k = 0; k < 5000; ++k) vek_read_notes_add(&tag);
    vek_read_notes_add(&broken);
    for (int k = 0; k < 5000; ++k) vek_read_notes_add(&tag);
    vek_read_notes_add(&later);
    const Vek_ReadNotes& notes = *vek_read_notes_get();
    EXPECT_EQ(notes.count, 10002u);
    EXPECT_EQ(notes.kept, VEK_READ_NOTES_KEPT);
    EXPECT_EQ(notes.damaging, 2u);
    EXPECT_EQ(notes.notes[0].meaning, VEK_NOTE_HARMLESS);
    EXPECT_STREQ(notes.first_damage.module, "PackBitsDecode");
    EXPECT_EQ(notes.first_damage.meaning, VEK_NOTE_DAMAGED);
    // A directory note is harmless in any number; a codec's warning while decoding is damage, except the note on
    // old-style LZW codes, which decode whole.
    Vek_ReadNote old_lzw = libtiff_note("LZWPreDecode", 1, "Old-style LZW codes, convert file");
    EXPECT_EQ(vek_read_notes_meaning(&old_lzw), VEK_NOTE_HARMLESS);
    vek_read_notes_clear();
    EXPECT_EQ(vek_read_notes_get()->count, 0u);
    EXPECT_EQ(vek_read_notes_get()->damaging, 0u);
}

// Zeroed bytes in JPEG strips are noted as damage under 1,100 unknown tags' notes, in files of ImageMagick and of
// tiffcp; the tags alone leave the read whole; an old-style LZW strip reads whole with a harmless note.
TEST(ReadNotes, TiffStripDamageIsNotedUnderAFloodOfUnknownTags) {
    io_test::ScratchFolder folder;
    int status = -1;
    // Blurred noise stands for a photo; ImageMagick's plasma is not the same from run to run.
    io_test::run("cd '" + folder.file("") +
                     "' && oiiotool --pattern noise:type=gaussian:mean=0.5:stddev=0.25:seed=3 160x120 3 --blur 5x5 "
                     "-d uint8 -o plain.ppm && convert-im6.q16 plain.ppm -compress None plain.tif && "
                     "convert-im6.q16 plain.ppm -compress JPEG magick.tif && tiffcp -c jpeg:r -r 16 plain.tif cp.tif",
                 &status);
    ASSERT_EQ(status, 0);
    io_test::QuietTiff quiet;
    for (const char* name : {"magick.tif", "cp.tif"}) {
        SCOPED_TRACE(name);
        const Bytes clean = io_test::read_bytes(folder.file(name));
        Bytes zeroed = clean;
        const size_t middle = strip_middle(folder.file(name));
        ASSERT_GT(middle, 0u);
        std::fill(zeroed.begin() + std::ptrdiff_t(middle), zeroed.begin() + std::ptrdiff_t(middle + 40), 0);
        const std::string path = folder.file("edited.tif");
        for (const bool damaged : {false, true}) {
            io_test::write_bytes(path, with_unknown_tags(damaged ? zeroed : clean, 1100));
            const Notes read(vek_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr));
            ASSERT_NE(read.image, nullptr);
            EXPECT_GE(read.notes.count, 1100u);
            EXPECT_EQ(read.notes.kept, VEK_READ_NOTES_KEPT);
            EXPECT_EQ(read.notes.notes[0].in_pixel_data, 0);
            EXPECT_EQ(read.notes.damaging > 0, damaged);
            if (!damaged) continue;
            EXPECT_EQ(read.notes.first_damage.source, VEK_NOTE_LIBJPEG);
            EXPECT_STREQ(read.notes.first_damage.module, "");
            EXPECT_GT(read.notes.first_damage.code, 0) << read.notes.first_damage.text;
            EXPECT_EQ(read.notes.first_damage.in_pixel_data, 1);
        }
    }

    // 4x4 grey samples 0, 16, .. 240 in one strip of old-style LZW: nine-bit codes packed least significant bit
    // first, a clear code, the sixteen samples as literals, the end code.
    Bytes codes;
    uint32_t bits = 0, held = 0;
    auto code = [&](uint32_t c) {
        bits |= c << held, held += 9;
        for (; held >= 8; held -= 8, bits >>= 8) codes.push_back(uint8_t(bits));
    };
    code(256);
    for (uint32_t k = 0; k < 16; ++k) code(k * 16);
    code(257);
    if (held) codes.push_back(uint8_t(bits));
    Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const uint16_t kEntries[][3] = {{256, 3, 4}, {257, 3, 4}, {258, 3, 8}, {259, 3, 5}, {262, 3, 1},
                                    {273, 4, 0}, {277, 3, 1}, {278, 3, 4}, {279, 4, 0}};
    const uint32_t data_at = 8 + 2 + 12 * 9 + 4;
    put<uint16_t>(&file, 9, true);
    for (const auto& e : kEntries) {
        put<uint16_t>(&file, e[0], true), put<uint16_t>(&file, e[1], true), put<uint32_t>(&file, 1, true);
        const uint32_t value = e[0] == 273 ? data_at : e[0] == 279 ? uint32_t(codes.size()) : e[2];
        if (e[1] == 3) {
            put<uint16_t>(&file, uint16_t(value), true), put<uint16_t>(&file, 0, true);
        } else {
            put<uint32_t>(&file, value, true);
        }
    }
    put<uint32_t>(&file, 0, true);
    file.insert(file.end(), codes.begin(), codes.end());
    const std::string path = folder.file("old-lzw.tif");
    io_test::write_bytes(path, file);
    const Notes read(vek_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr));
    ASSERT_NE(read.image, nullptr);
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(read.image->rows[k / 4][k % 4], k * 16) << k;
    ASSERT_EQ(read.notes.count, 1u);
    EXPECT_STREQ(read.notes.notes[0].module, "LZWPreDecode");
    EXPECT_EQ(read.notes.notes[0].in_pixel_data, 1);
    EXPECT_EQ(read.notes.damaging, 0u);
}
