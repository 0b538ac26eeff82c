// SGI files: both byte orders and storage kinds, run-length rows, fields, refusals and the netpbm and
// ImageMagick oracles.
#include <fcntl.h>
#include <unistd.h>

#include "io_test_support.h"
#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/sgi_io.h"

using namespace io_test;
using vek_test::TraceOn;

namespace {

// A header in either byte order.
Bytes sgi_header(bool big, uint8_t storage, uint8_t bpc, uint16_t dimension, uint16_t width, uint16_t height,
                 uint16_t channels) {
    // The 512 bytes are the full size of an SGI header, so whatever a test appends starts at
    // offset 512. Fields that are not set below stay zero.
    Bytes b(512, 0);
    // The byte order is made by hand, so the files come out the same on any host. The high byte
    // goes first for big-endian and second for little-endian.
    auto put16 = [&](size_t at, uint16_t v) {
        b[at + (big ? 0 : 1)] = uint8_t(v >> 8);
        b[at + (big ? 1 : 0)] = uint8_t(v);
    };
    // 474 is 0x01DA, the SGI magic number: stored as 01 DA in a big-endian file and DA 01 in a
    // little-endian one, which is how a reader can tell the two apart.
    put16(0, 474);
    b[2] = storage;
    b[3] = bpc;
    put16(4, dimension);
    put16(6, width);
    put16(8, height);
    put16(10, channels);
    return b;
}

void put32(Bytes* b, bool big, uint32_t v) {
    // Shifts run 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 for little-endian. An offset of 520
    // (0x208) becomes 00 00 02 08 or 08 02 00 00.
    for (int k = 0; k < 4; ++k) b->push_back(uint8_t(v >> (big ? 24 - 8 * k : 8 * k)));
}

// A picture of `channels` channels whose sample (channel c, picture row r, column x) is 16c + 4r + x + 1.
uint32_t sample(uint32_t c, uint32_t r, uint32_t x) { return 16 * c + 4 * r + x + 1; }

// The picture stored verbatim or run-length (each row one raw packet), bottom row first.
Bytes sgi_file(bool big, bool run_length, uint8_t bpc, uint16_t width, uint16_t height, uint16_t channels) {
    // The flag converts to storage kind 0 or 1. One channel goes with dimension 2, several with 3;
    // RefusedHeaders shows that grey with dimension 3 is turned down.
    Bytes file = sgi_header(big, run_length, bpc, channels == 1 ? 2 : 3, width, height, channels);
    // Writes one unit as wide as a sample. Packet counts go through it too, because in a
    // run-length file with two-byte channels the counts are two bytes wide, in the file's byte
    // order.
    auto put_sample = [&](Bytes* to, uint32_t v) {
        if (bpc == 1) {
            to->push_back(uint8_t(v));
        } else {
            to->push_back(uint8_t(big ? v >> 8 : v));
            to->push_back(uint8_t(big ? v : v >> 8));
        }
    };
    // One entry per stored row, a whole channel after the other. Row j of channel c sits at c *
    // height + j, and the offset and length tables follow the same order.
    std::vector<Bytes> rows;
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t j = 0; j < height; ++j) {
            Bytes row;
            // The set high bit marks a packet of literal samples and the low seven bits count
            // them, so a width of 3 gives 0x83. Widths must stay below 128 or they would spill
            // into the flag.
            if (run_length) put_sample(&row, 0x80 | width);
            // With height 4, the first stored row (j = 0) is picture row 3: 13, 14, 15 in channel
            // 0. Two-byte samples get 0x300 added so that their high byte is not zero and differs
            // from the low one; swapped or dropped bytes then change the value.
            for (uint32_t x = 0; x < width; ++x)
                put_sample(&row, sample(c, height - 1 - j, x) + (bpc == 2 ? 0x300 : 0));
            // A count of 0 ends the row. It belongs to the row's length in the table: a one-byte
            // row of width 3 takes 1 + 3 + 1 = 5 bytes.
            if (run_length) put_sample(&row, 0);
            rows.push_back(row);
        }
    if (!run_length) {
        for (const Bytes& row : rows) file = concat(file, row);
        return file;
    }
    Bytes tables;
    // Rows start after the header and two tables of four bytes per row. For 4 rows and 3 channels
    // that is 512 + 8 * 12 = 608.
    uint32_t offset = 512 + 8 * uint32_t(rows.size());
    // The comma makes each offset go out before it advances past its row. The whole offset table
    // comes first, then the whole length table; the two are not interleaved.
    for (const Bytes& row : rows) put32(&tables, big, offset), offset += uint32_t(row.size());
    for (const Bytes& row : rows) put32(&tables, big, uint32_t(row.size()));
    file = concat(file, tables);
    for (const Bytes& row : rows) file = concat(file, row);
    return file;
}

// rows[r] names the picture row expected in image row r, so one check serves flips and fields
// alike. The height is compared first, which keeps both indices in range below. A failed ASSERT
// leaves only this helper, and the caller carries on.
void expect_picture(const Vek_Image* image, uint32_t channels, uint8_t bpc, const std::vector<uint32_t>& rows) {
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->height, rows.size());
    ASSERT_EQ(image->type, bpc == 2 ? uint32_t(VEK_TYPE_US) : uint32_t(VEK_TYPE_UC));
    for (uint32_t r = 0; r < rows.size(); ++r)
        for (uint32_t x = 0; x < image->width; ++x)
            for (uint32_t c = 0; c < channels; ++c) {
                // The file keeps channels apart, but the image interleaves them: with 3 channels,
                // channel 1 of column 2 is sample 2 * 3 + 1 = 7 of the row.
                const uint32_t at = x * channels + c;
                // Two-byte samples are read in the host's own order, so a file of the opposite
                // order must have been swapped by the reader.
                const uint32_t value =
                    bpc == 1 ? image->rows[r][at] : reinterpret_cast<const uint16_t*>(image->rows[r])[at];
                EXPECT_EQ(value, sample(c, rows[r], x) + (bpc == 2 ? 0x300 : 0)) << r << "," << x << "," << c;
            }
}

TEST(SgiFiles, ByteOrdersStorageKindsAndFields) {
    TraceOn trace_on;
    struct Placement {
        const char* what;
        Vek_ImageReadControl control;
        std::vector<uint32_t> rows;
    };
    // For the 4-row picture the upper field is rows 0 and 2; flipping reverses the rows chosen,
    // giving 2 and 0.
    const Placement placements[] = {
        {"plain", read_control(0), {0, 1, 2, 3}},
        {"flip", read_control(1), {3, 2, 1, 0}},
        {"upper field", read_control(0, 1, 1), {0, 2}},
        {"upper field flipped", read_control(1, 1, 1), {2, 0}},
    };
    for (bool big : {true, false})
        for (bool run_length : {false, true})
            for (uint8_t bpc : {1, 2})
                for (uint16_t channels : {1, 3, 4})
                    for (const Placement& p : placements) {
                        SCOPED_TRACE(testing::Message()
                                     << (big ? "big" : "little") << (run_length ? " rle " : " verbatim ") << int(bpc)
                                     << " bytes " << channels << " channels " << p.what);
                        // The format is passed as unknown, so both byte orders must also be
                        // recognised as SGI from the bytes. All loops together make 24 files times
                        // 4 placements, 96 reads.
                        Vek_Image* image = read_from_bytes(sgi_file(big, run_length, bpc, 3, 4, channels),
                                                           VEK_UNKNOWN_FORMAT, &p.control);
                        expect_picture(image, channels, bpc, p.rows);
                        vek_image_free(image);
                    }
}

// Two-byte samples go into a caller's pixel block at an odd address as into a new image, in both storage kinds.
TEST(SgiFiles, ReadIntoABlockAtAnOddAddress) {
    TraceOn trace_on;
    for (bool run_length : {false, true}) {
        SCOPED_TRACE(run_length ? "rle" : "verbatim");
        const Bytes file = sgi_file(false, run_length, 2, 3, 4, 4);
        Vek_Image* fresh = read_from_bytes(file, VEK_SGI_FORMAT);
        // The extra byte lets the image start at data() + 1, an odd address, and still own 256
        // bytes. The picture needs 3 * 4 * 4 * 2 = 96. The block must outlive the image formed on
        // it.
        std::vector<unsigned char> block(257);
        Vek_Image* given =
            vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 1, 1, 1, 0, block.data() + 1, 256, nullptr, 0);
        // The given image starts as one grey byte pixel, so the read has to re-form it to 3 x 4
        // with four two-byte channels. Getting the same pointer back shows that no other image was
        // made.
        ASSERT_EQ(read_from_bytes(file, VEK_SGI_FORMAT, nullptr, nullptr, given), given);
        expect_same(given, fresh);
        vek_image_free_va(given, fresh, nullptr);
    }
}

TEST(SgiFiles, RunLengthRows) {
    TraceOn trace_on;
    // One grey row of 5 pixels from the bytes 83 0A 0B 0C 02 05 00, big-endian.
    const Bytes row = {0x83, 0x0A, 0x0B, 0x0C, 0x02, 0x05, 0x00};
    // One row of one channel needs one offset and one length, 8 bytes, so the packets start at 512
    // + 8 = 520. The length entry is written as given, not taken from the packets.
    auto file_of = [&](const Bytes& packets, uint32_t length, uint16_t width) {
        Bytes file = sgi_header(true, 1, 1, 2, width, 1, 1);
        put32(&file, true, 520);
        put32(&file, true, length);
        return concat(file, packets);
    };
    Vek_Image* image = read_from_bytes(file_of(row, 7, 5), VEK_SGI_FORMAT);
    ASSERT_NE(image, nullptr);
    // 0x83 copies the three bytes 0A 0B 0C, 02 05 repeats 05 twice, and 00 ends the row: 3 + 2 = 5
    // pixels.
    EXPECT_EQ(row_bytes(image, 0), Bytes({0x0A, 0x0B, 0x0C, 0x05, 0x05}));
    vek_image_free(image);
    // Packets that end before the width, at a count of 0 or at the row's last byte, give zeros for the rest of
    // the row: in a new image and in the caller's, whatever it held.
    for (const Bytes& packets : {Bytes{0x82, 7, 8}, Bytes{0x82, 7, 8, 0x00, 0x83, 1, 2, 3}}) {
        // In the second list the packet 83 1 2 3 lies after the count of 0. It must not be
        // decoded, though it would just fill the three pixels left.
        image = read_from_bytes(file_of(packets, uint32_t(packets.size()), 5), VEK_SGI_FORMAT);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(row_bytes(image, 0), Bytes({7, 8, 0, 0, 0}));
        // A new image may hold zeros anyway. Filling the row with 0xEE before reading into it
        // again shows that the reader itself clears the rest.
        std::memset(image->rows[0], 0xEE, image->stride);
        ASSERT_EQ(read_from_bytes(file_of(packets, uint32_t(packets.size()), 5), VEK_SGI_FORMAT, nullptr, nullptr,
                                  image),
                  image);
        EXPECT_EQ(row_bytes(image, 0), Bytes({7, 8, 0, 0, 0}));
        vek_image_free(image);
    }
    // Count 6 overruns a width of 5; 0x85 asks for five bytes where two follow. The 40 zero bytes
    // would end the row at their first count, so there only the length entry can cause the
    // refusal.
    struct Case {
        const char* what;
        Bytes packets;
        uint32_t length;
        uint16_t width;
    } const faults[] = {
        {"run past the width", {0x06, 0x01, 0x00}, 3, 5},
        {"copy past the row's bytes", {0x85, 1, 2}, 3, 5},
        {"length entry beyond the row buffer", Bytes(40, 0), 40, 5},
    };
    for (const Case& c : faults) {
        SCOPED_TRACE(c.what);
        // Emptied before each read, so that the last entry looked at below comes from this file.
        vek_err_flush_trace();
        EXPECT_EQ(read_from_bytes(file_of(c.packets, c.length, c.width), VEK_SGI_FORMAT), nullptr);
        const std::vector<vek_test::TraceEntry> entries = vek_test::trace();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().code, VEK_ERR_FILE_DATA);
    }
    // Two-byte channels end early the same way: the whole samples after the last packet are zero.
    {
        Bytes file = sgi_header(true, 1, 2, 2, 3, 1, 1);
        put32(&file, true, 520);
        put32(&file, true, 6);
        // The count 0x0081 copies one sample, 0x1234, and the count 0x0000 ends the row: 6 bytes,
        // with two of the three samples left to be zero.
        file = concat(file, {0x00, 0x81, 0x12, 0x34, 0x00, 0x00});
        const uint16_t first = 0x1234;
        // Three samples of two bytes. The first is copied from a uint16_t, so the expected bytes
        // follow the host's order as the image's do.
        Bytes expected(6, 0);
        std::memcpy(expected.data(), &first, 2);
        image = read_from_bytes(file, VEK_SGI_FORMAT);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(row_bytes(image, 0), expected);
        std::memset(image->rows[0], 0xEE, image->stride);
        ASSERT_EQ(read_from_bytes(file, VEK_SGI_FORMAT, nullptr, nullptr, image), image);
        EXPECT_EQ(row_bytes(image, 0), expected);
        vek_image_free(image);
    }
    // Two-byte channels: a row of an odd number of bytes cannot be whole counts and samples.
    Bytes two_byte = sgi_header(true, 1, 2, 2, 2, 1, 1);
    put32(&two_byte, true, 520);
    put32(&two_byte, true, 5);
    // The count 0x0082 announces two samples, four bytes, but the 5-byte row has only three left.
    two_byte = concat(two_byte, {0x00, 0x82, 0x00, 0x01, 0x00});
    vek_err_flush_trace();
    EXPECT_EQ(read_from_bytes(two_byte, VEK_SGI_FORMAT), nullptr);
    EXPECT_EQ(vek_test::trace().back().code, VEK_ERR_FILE_DATA);
}

TEST(SgiFiles, RefusedHeaders) {
    TraceOn trace_on;
    // The first four files have all the pixel bytes their headers call for, so only the odd field
    // can be the cause. The last two are short: 30 * 30 * 4 * 2 = 7200 pixel bytes and 30 * 3 * 8
    // = 720 table bytes are due, and 100 are there.
    struct Case {
        const char* what;
        Bytes file;
        int code;
        const char* message;
    } const cases[] = {
        {"grey with dimension 3", concat(sgi_header(true, 0, 1, 3, 1, 1, 1), Bytes(1, 0)), VEK_ERR_FILE_DATA,
         "corrupted SGI file header (truncated file?)"},
        {"two channels", concat(sgi_header(true, 0, 1, 3, 1, 1, 2), Bytes(2, 0)), VEK_ERR_FILE_DATA, "z-size"},
        {"three bytes a channel", concat(sgi_header(true, 0, 3, 2, 1, 1, 1), Bytes(3, 0)), VEK_ERR_FILE_DATA, "bpc"},
        {"storage 2", concat(sgi_header(true, 2, 1, 2, 1, 1, 1), Bytes(1, 0)), VEK_ERR_ILLEGAL_TYPE, ""},
        {"verbatim pixels cut short", concat(sgi_header(true, 0, 2, 3, 30, 30, 4), Bytes(100, 0)),
         VEK_ERR_FILE_DATA, "corrupted SGI file header (truncated file?)"},
        {"tables cut short", concat(sgi_header(false, 1, 1, 3, 30, 30, 3), Bytes(100, 0)), VEK_ERR_FILE_DATA,
         "corrupted SGI file RLE offsets (truncated file?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vek_err_flush_trace();
        EXPECT_EQ(read_from_bytes(c.file, VEK_SGI_FORMAT), nullptr);
        EXPECT_EQ(reader_error().code, c.code);
        EXPECT_EQ(reader_error().message, c.message);
    }
}

// The row offset and length tables of a run-length file are part of its header: a file cut anywhere in them, or
// right before them, ends within its header, by path, by descriptor and through a pipe. A cut in the rows is
// truncated too, without those words.
TEST(SgiFiles, AFileCutInItsOffsetTablesEndsWithinItsHeader) {
    TraceOn trace_on;
    ScratchFolder folder;
    const Bytes whole = sgi_file(true, true, 1, 8, 6, 3);
    // 18 rows give tables of 72 bytes each, ending at 512 + 144 = 656.
    const size_t table = 6 * 3 * 4, tables_end = 512 + 2 * table;
    const std::string path = folder.file("cut.sgi");
    // The cuts fall at 512 (before the tables), 514 (inside the first offset), 548, 584 (between
    // the tables), 589 (inside a length), 655 (one byte short) and 659, three bytes into the first
    // row.
    for (const size_t kept : {size_t(512), size_t(514), 512 + table / 2, 512 + table, 512 + table + 5,
                              tables_end - 1, tables_end + 3}) {
        const Bytes cut(whole.begin(), whole.begin() + long(kept));
        write_bytes(path, cut);
        // The read is made as this call's argument, so the verdict is looked at before the next
        // way of reading can replace it. An image returned against expectation is freed.
        const auto expect_cut = [&](Vek_Image* image, const char* way) {
            SCOPED_TRACE(std::to_string(kept) + " of " + std::to_string(whole.size()) + " bytes, " + way);
            EXPECT_EQ(image, nullptr);
            vek_image_free(image);
            EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_TRUNCATED);
            EXPECT_EQ(std::string(vek_read_verdict_get()->reason), kept < tables_end ? vek_io::kEndsInHeader : "");
        };
        expect_cut(vek_image_read(path.c_str(), VEK_SGI_FORMAT, nullptr, nullptr, nullptr), "by path");
        const int fd = open(path.c_str(), O_RDONLY);
        expect_cut(vek_image_read_fd(fd, "cut", VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr), "by descriptor");
        close(fd);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // At most 659 bytes go in before anyone reads, which fits a pipe's buffer, so the write
        // does not block.
        ASSERT_EQ(write(ends[1], cut.data(), cut.size()), ssize_t(cut.size()));
        // The write end must be closed before the read: while it is open the reader would wait for
        // more bytes instead of meeting the end of the file.
        close(ends[1]);
        FILE* pipe_stream = fdopen(ends[0], "rb");
        expect_cut(vek_image_read_stream(pipe_stream, VEK_SGI_FORMAT, nullptr, nullptr, nullptr), "through a pipe");
        // Closes ends[0] too, since fdopen handed the descriptor to the stream.
        std::fclose(pipe_stream);
    }
}

TEST(SgiFiles, WriteReadBackAndFieldsInPlace) {
    TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("frame.sgi");
    for (uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA})
        for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US}) {
            SCOPED_TRACE(testing::Message() << format << "/" << type);
            Vek_Image* frame = random_image(format, type, 6, 7, 4);
            ASSERT_EQ(vek_image_write(path.c_str(), VEK_SGI_FORMAT, frame, nullptr), 1);
            const Bytes file = read_bytes(path);
            const uint64_t channels = format == VEK_FORMAT_GL ? 1 : format == VEK_FORMAT_RGB ? 3 : 4;
            // The size leaves room for header and samples only, so the file is verbatim, without
            // tables. RGB with two-byte samples gives 512 + 6 * 7 * 3 * 2 = 764.
            ASSERT_EQ(file.size(), 512 + 6 * 7 * channels * (type == VEK_TYPE_US ? 2 : 1));
            EXPECT_EQ(file[0], 0x01); // big-endian
            // Bytes 16 to 19 hold the largest sample value, big-endian: 255 ends in 00 FF and
            // 65535 in FF FF, so it is byte 18 that tells the types apart.
            EXPECT_EQ(file[19], type == VEK_TYPE_US ? 0xFF : 0xFF);
            EXPECT_EQ(file[18], type == VEK_TYPE_US ? 0xFF : 0x00);
            Vek_Image* read = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
            expect_same(read, frame);
            vek_image_free(read);
            // The lower field of another picture goes into the file; the upper field stays.
            Vek_Image* field = random_image(format, type, 3, 7, 5);
            Vek_ImageWriteControl lower = write_control(field, 0, 1, 0);
            ASSERT_EQ(vek_image_write(path.c_str(), VEK_SGI_FORMAT, field, &lower), 1);
            read = vek_image_read(path.c_str(), VEK_SGI_FORMAT, nullptr, nullptr, nullptr);
            ASSERT_NE(read, nullptr);
            // Odd rows come from the 3-row field, row 5 from its row 2, and even rows from the
            // first frame.
            for (uint32_t r = 0; r < 6; ++r)
                EXPECT_EQ(row_bytes(read, r), r % 2 ? row_bytes(field, r / 2) : row_bytes(frame, r)) << r;
            vek_image_free_va(read, field, frame, nullptr);
        }
    // Float images are not written; query mode says so without an error.
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_format_type_supported(VEK_SGI_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_F, nullptr), 0);
    EXPECT_EQ(vek_test::trace_count(), 0);
    // 40000 rows would fit the header's 16-bit height, but as one field they stand for a frame of
    // twice that, beyond 65535.
    Vek_Image* tall = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 40000, 1, 1, 1, nullptr, 0, nullptr, 0);
    Vek_ImageWriteControl field = write_control(tall, 0, 1, 1);
    FILE* file = tmpfile();
    EXPECT_EQ(vek_write_sgi_image_stream(file, tall, 1, &field), 0); // a frame of 80000 rows
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_INCOMPATIBLE);
    std::fclose(file);
    vek_image_free(tall);
}

// netpbm reads what we write; we read ImageMagick's run-length 8-bit and verbatim 16-bit files.
TEST(SgiFiles, OtherToolsAgree) {
    ScratchFolder folder;
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 5, 9, 8);
    const std::string ours = folder.file("ours.sgi"), ppm = folder.file("theirs.ppm"),
                      theirs = folder.file("theirs.sgi");
    ASSERT_EQ(vek_image_write(ours.c_str(), VEK_SGI_FORMAT, image, nullptr), 1);
    int status = -1;
    run("sgitopnm '" + ours + "' > '" + ppm + "' 2>/dev/null", &status);
    ASSERT_EQ(status, 0);
    // The way back goes through netpbm and the PPM reader, so a mistake shared by the SGI writer
    // and reader cannot cancel out.
    Vek_Image* read = vek_image_read(ppm.c_str(), VEK_PPM_FORMAT, nullptr, nullptr, nullptr);
    expect_same(read, image);
    vek_image_free(read);
    run("convert-im6.q16 '" + ppm + "' -compress RLE 'sgi:" + theirs + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    // Byte 2 is the storage kind. Without this check a verbatim file from the tool would pass and
    // the run-length reader would go untested.
    ASSERT_EQ(read_bytes(theirs)[2], 1);
    read = vek_image_read(theirs.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
    expect_same(read, image);
    vek_image_free(read);
    // 16 bits: each 8-bit sample v comes back as v * 257.
    run("convert-im6.q16 '" + ppm + "' -depth 16 -compress None 'sgi:" + theirs + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    read = vek_image_read(theirs.c_str(), VEK_SGI_FORMAT, nullptr, nullptr, nullptr);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->type, uint32_t(VEK_TYPE_US));
    // 27 samples are 9 columns of 3 channels. 0xAB becomes 0xABAB, 171 * 257 = 43947; both bytes
    // are equal, so this checks values and depth, not byte order.
    for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t k = 0; k < 27; ++k)
            EXPECT_EQ(reinterpret_cast<const uint16_t*>(read->rows[r])[k], image->rows[r][k] * 257u);
    vek_image_free_va(read, image, nullptr);
}

} // namespace
