// Interlace predicates, the frame-count tables, field sampling, the first file name, and the discrete-frame
// records with their text lines.
#include <gtest/gtest.h>

#include <QString>
#include <QTextStream>

#include <cstring>
#include <vector>

#include "ek/clip_frames.h"
#include "support/vek_trace.h"
#include "vekmath/common/linked_list.h"

using namespace Ek;

namespace {

// The largest 32-bit value is the answer when there is no count: throughout for modes 14 and -1,
// and for odd frame numbers in modes 1 and 2, where one file holds two frames.
const uint32_t X = 4294967295u;

// Copies the records out, so they stay good after the list is freed. The list keeps a read
// position, hence the rewind. A null list is the normal state before the first record and gives an
// empty vector.
std::vector<Ek_DiscreteFrame> recordsOf(Vek_List* list) {
    std::vector<Ek_DiscreteFrame> records;
    if (!list) return records;
    vek_list_rewind(list);
    for (int32_t n = vek_list_get_size(list); n > 0; --n)
        records.push_back(*static_cast<Ek_DiscreteFrame*>(vek_list_get_next(list)));
    return records;
}

// Frees the list at the end of the scope, also when a failed ASSERT leaves the test early.
// freeDiscreteFrames sets the pointer to null, so a list freed by hand is not freed twice. Do not
// copy a holder, as both would free the same list.
struct FrameList {
    Vek_List* list = nullptr;
    ~FrameList() { freeDiscreteFrames(list); }
};

} // namespace

TEST(ClipFrames, FrameCountTables) {
    struct Row {
        std::vector<int32_t> modes;
        std::vector<uint32_t> framesOfFiles; // files 0 to 9
        std::vector<uint32_t> filesOfFrames; // frames 0 to 7
    };
    // In the pulldown modes, 3 to 12, five more files add four frames once there is at least one
    // file: in modes 3 and 8, 4 files hold 3 frames and 9 hold 7. The two columns are not
    // inverses, so do not derive one from the other: in the same modes 3 files hold 2 frames, yet
    // 3 frames take 3 files.
    const Row rows[] = {
        {{0, 13}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {{1, 2}, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}, {0, X, 1, X, 2, X, 3, X}},
        {{3, 8}, {0, 1, 2, 2, 3, 4, 5, 6, 6, 7}, {0, 1, 2, 3, 5, 6, 7, 8}},
        {{4, 9}, {0, 1, 1, 2, 3, 4, 5, 5, 6, 7}, {0, 1, 2, 4, 5, 6, 7, 9}},
        // No files hold no frames, also in the cadences that start a group one frame short.
        {{5, 6, 10, 11}, {0, 0, 1, 2, 3, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 5, 6, 7, 8}},
        {{7, 12}, {0, 1, 2, 3, 3, 4, 5, 6, 7, 7}, {0, 1, 2, 3, 4, 6, 7, 8}},
        {{14, -1}, {X, X, X, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}},
    };
    for (const Row& row : rows) {
        for (int32_t mode : row.modes) {
            for (uint32_t n = 0; n < row.framesOfFiles.size(); ++n)
                EXPECT_EQ(uiNumberOfFrames(_EK_INTERLACE_MODE(mode), n), row.framesOfFiles[n])
                    << "mode " << mode << ", " << n << " files";
            for (uint32_t m = 0; m < row.filesOfFrames.size(); ++m)
                EXPECT_EQ(uiNumberOfPulldownFiles(_EK_INTERLACE_MODE(mode), m), row.filesOfFrames[m])
                    << "mode " << mode << ", " << m << " frames";
        }
    }
    EXPECT_EQ(uiNumberOfFrames(_EK_INTERLACE_MODE(1), 2147483648u), 0u); // unsigned arithmetic wraps
}

TEST(ClipFrames, InterlacePredicatesAndFieldSampling) {
    // interlaced, pulldown, upper first, lower first, has fields; for modes 0 to 14
    const char* const expected[] = {"00000", "10101", "10011", "01101", "01101", "01101", "01101", "01101",
                                    "01011", "01011", "01011", "01011", "01011", "00001", "00001"};
    // To read an entry: mode 1 is 10101, so interlaced, no pulldown, upper field first, not lower
    // first, has fields. Modes 13 and 14 have fields but answer no to the other four questions.
    for (int32_t mode = 0; mode <= 14; ++mode) {
        const _EK_INTERLACE_MODE m = _EK_INTERLACE_MODE(mode);
        const QString got = QString("%1%2%3%4%5")
                                .arg(int(bIsInterlacedMode(m)))
                                .arg(int(bIs32PulldownMode(m)))
                                .arg(int(bIsUpperFieldFirstMode(m)))
                                .arg(int(bIsLowerFieldFirstMode(m)))
                                .arg(int(bModeHasFields(m)));
        EXPECT_EQ(got, expected[mode]) << "mode " << mode;
    }
    struct Case {
        int32_t mode;
        uint32_t frame;
        bool field, odd;
    };
    // The two interlaced modes mirror each other: frame 7 is the odd field in mode 1 but not in
    // mode 2, and frame 100 the reverse. Mode 3 has fields and yet is not sampled by field, so
    // bModeHasFields cannot stand in for fieldMode.
    const Case cases[] = {{1, 7, true, true},  {1, 100, true, false}, {2, 7, true, false},
                          {2, 100, true, true}, {3, 7, false, false},  {0, 7, false, false}};
    for (const Case& k : cases) {
        const FieldSampling s = fieldSampling(_EK_INTERLACE_MODE(k.mode), k.frame);
        EXPECT_EQ(s.fieldMode, k.field) << k.mode << " " << k.frame;
        EXPECT_EQ(s.oddField, k.odd) << k.mode << " " << k.frame;
    }
}

TEST(ClipFrames, FirstFileName) {
    struct Case {
        const char* directory;
        const char* prefix;
        uint32_t index, width;
        // An integer rather than a bool, so that 2 can be tried; it leaves the index out just as 0
        // does.
        int32_t hasIndex;
        const char* suffix;
        const char* expected;
    };
    // Slashes and backslashes at the end of the directory are dropped and one slash is put in, so
    // "///" becomes "/". The width is a minimum filled with zeros: 7 in width 4 gives 0007, while
    // 12345 stays whole.
    const Case cases[] = {
        {"/shots/a/", "plate_", 7, 4, 1, ".dpx", "/shots/a/plate_0007.dpx"},
        {"/shots/a", "plate_", 7, 4, 0, ".dpx", "/shots/a/plate_.dpx"},
        {"/shots/a", "p", 7, 0, 1, ".dpx", "/shots/a/p7.dpx"},
        {"/shots/a", "p", 12345, 4, 1, ".dpx", "/shots/a/p12345.dpx"},
        {"///", "p", 1, 2, 1, ".png", "/p01.png"},
        {"C:\\shots\\/\\", "p", 1, 1, 2, ".tif", "C:\\shots/p.tif"},
        // Markers in substituted text are left alone.
        {"/a%2b", "%1x", 3, 1, 1, "%4", "/a%2b/%1x3%4"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(firstFileNameOf(k.directory, k.prefix, k.index, k.width, _EK_BOOL(k.hasIndex), k.suffix),
                  QString(k.expected));
}

TEST(DiscreteFrames, LinesReadIntoRecords) {
    struct Case {
        const char* line;
        bool taken;
        const char* name;
        uint32_t number;
    };
    // The line has to begin with "Frames." in upper or lower case, so a leading "Core." refuses
    // it. The name runs up to the last comma and may hold commas itself. A number too large for 32
    // bits is stored as 0 and the frame is still taken, while a number that is not digits refuses
    // the line.
    const Case cases[] = {
        {"Frames.keyframes.append( DiscreteFrame( plate_0001.dpx, 1 ) )", true, "plate_0001.dpx", 1},
        {"frames.keyframes.append( DiscreteFrame( a, b, plate_0001.dpx, 12 ) )", true, "a, b, plate_0001.dpx", 12},
        {"FRAMES.x DiscreteFrame(    lead.dpx,7)", true, "lead.dpx", 7},
        {"Frames.keyframes.append( DiscreteFrame( big.dpx, 99999999999 ) )", true, "big.dpx", 0},
        {"Frames.keyframes.append( DiscreteFrame( , 3 ) )", false, "", 0},
        {"Frames.keyframes.append( DiscreteFrame( name, x ) )", false, "", 0},
        {"Core.Frames.keyframes.append( DiscreteFrame( a.dpx, 1 ) )", false, "", 0},
        {"ClipLength.value=3", false, "", 0},
    };
    FrameList frames;
    size_t expectedCount = 0;
    for (const Case& k : cases) {
        EXPECT_EQ(bReadDiscreteFrameLine(k.line, frames.list), k.taken) << k.line;
        if (!k.taken) continue;
        const std::vector<Ek_DiscreteFrame> records = recordsOf(frames.list);
        // The count grows only for taken lines, so a record left behind by a refused one would
        // show at the next comparison.
        ASSERT_EQ(records.size(), ++expectedCount);
        EXPECT_STREQ(records.back().name, k.name);
        EXPECT_EQ(records.back().number, k.number);
    }
    // The same line twice gives two records.
    EXPECT_TRUE(bReadDiscreteFrameLine(cases[0].line, frames.list));
    EXPECT_EQ(recordsOf(frames.list).size(), expectedCount + 1);
}

TEST(DiscreteFrames, LongNamesAreRefusedWholly) {
    FrameList frames;
    const QString fits = QString(999, 'n');
    // Only 334 characters, but the limit counts bytes: 333 × 3 + 1 = 1000, one more than the 999
    // that fit. A name over the limit is refused, not cut short.
    const QString tooLong = QString(333, QChar(0x20AC)) + "x"; // 1000 bytes of UTF-8
    EXPECT_TRUE(bReadDiscreteFrameLine("Frames.DiscreteFrame( " + fits + ", 4 )", frames.list));
    EXPECT_FALSE(bReadDiscreteFrameLine("Frames.DiscreteFrame( " + tooLong + ", 5 )", frames.list));
    EXPECT_FALSE(bReadDiscreteFrameLine("Frames.DiscreteFrame( " + QString(5000, 'n') + ", 5 )", frames.list));
    const std::vector<Ek_DiscreteFrame> records = recordsOf(frames.list);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::strlen(records[0].name), 999u);
}

TEST(DiscreteFrames, WrittenLinesReadBackByteForByte) {
    FrameList frames;
    const QString accented = QString::fromUtf8("pl\xC3\xA4te \xE2\x82\xAC.dpx");
    ASSERT_TRUE(bReadDiscreteFrameLine("Frames.DiscreteFrame( plate_0001.dpx, 1 )", frames.list));
    ASSERT_TRUE(bReadDiscreteFrameLine("Frames.DiscreteFrame( " + accented + ", 4294967295 )", frames.list));
    QString text;
    QTextStream out(&text);
    vWriteDiscreteFrameLines(out, "Core.Frames.", frames.list);
    // The stream buffers its output, so without the flush the text could still be incomplete.
    out.flush();
    EXPECT_TRUE(text.startsWith("Core.Frames.keyframes.append( DiscreteFrame( plate_0001.dpx, 1 ) )\n"));

    FrameList reread;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(bReadDiscreteFrameLine(line.mid(5), reread.list))
            << line.toStdString(); // "Core." removed, as a set does
    const std::vector<Ek_DiscreteFrame> before = recordsOf(frames.list), after = recordsOf(reread.list);
    ASSERT_EQ(after.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_STREQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].number, before[i].number);
    }
    // Compared with the literal bytes too, since the loop above would also pass if both readings
    // were wrong in the same way.
    EXPECT_STREQ(after[1].name, "pl\xC3\xA4te \xE2\x82\xAC.dpx");
    EXPECT_EQ(after[1].number, 4294967295u);
}

// Every frame the reader takes is written so that it reads back as it was. A name that could not come back, one
// holding a zero or a line feed, is refused as an empty name is; a leading byte-order mark is kept.
TEST(DiscreteFrames, EveryTakenFrameReadsBackAsItWas) {
    // Whether the frame was taken; when it was, whether its written line read back gives the same record.
    const auto check = [](const QString& name, bool* readsBack) {
        FrameList frames;
        *readsBack = false;
        if (!bReadDiscreteFrameLine("Frames.keyframes.append( DiscreteFrame( " + name + ", 7 ) )", frames.list))
            return false;
        QString text;
        QTextStream out(&text);
        vWriteDiscreteFrameLines(out, "Core.Frames.", frames.list);
        out.flush();
        QTextStream in(&text);
        FrameList reread;
        // One line must hold the whole text, which atEnd() then confirms; a line feed within the
        // name would leave a rest behind.
        const QString line = in.readLine();
        *readsBack = in.atEnd() && bReadDiscreteFrameLine(line.mid(5), reread.list); // "Core." removed
        const std::vector<Ek_DiscreteFrame> before = recordsOf(frames.list), after = recordsOf(reread.list);
        *readsBack = *readsBack && after.size() == 1 && std::strcmp(after[0].name, before[0].name) == 0 &&
                     after[0].number == before[0].number;
        return true;
    };
    const QChar zero(0), mark(0xFEFF);
    const struct {
        QString name;
        bool taken;
    } cases[] = {
        {QString(zero) + "y", false}, // stored as an empty name, which the reader refuses
        {"x" + QString(zero) + "y", false},
        {"x" + QString(zero), false},
        {"a\nb", false},
        {QString(mark) + "x", true},
        {"a\rb", true},
        {QString(QChar(0xD800)) + "x", true}, // stored as "?x"
        {"a, 1 ), b", true},
    };
    for (const auto& k : cases) {
        bool readsBack = false;
        EXPECT_EQ(check(k.name, &readsBack), k.taken) << k.name.toUtf8().toHex().constData();
        EXPECT_EQ(readsBack, k.taken) << k.name.toUtf8().toHex().constData();
    }
    // Every UTF-16 unit at the start of a name and inside it.
    std::vector<uint32_t> lost;
    // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop. 65536 units
    // in two places make 131072 names.
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit)
        for (const QString& name : {QChar(unit) + QString("x"), "x" + QString(QChar(unit)) + "y"}) {
            bool readsBack = false;
            // check sets readsBack before the right side of && reads it. A refused name does not
            // count as lost.
            if (check(name, &readsBack) && !readsBack) lost.push_back(unit);
        }
    // The streamed part is evaluated only on failure, so front() is not called on an empty vector.
    EXPECT_TRUE(lost.empty()) << lost.size() << " names lost, the first with unit " << std::hex << lost.front();
}

TEST(DiscreteFrames, CopiesAreDeep) {
    FrameList frames;
    EXPECT_EQ(copyDiscreteFrames(frames.list), nullptr);
    ASSERT_TRUE(bReadDiscreteFrameLine("Frames.DiscreteFrame( a.dpx, 1 )", frames.list));
    ASSERT_TRUE(bReadDiscreteFrameLine("Frames.DiscreteFrame( b.dpx, 2 )", frames.list));
    FrameList copy;
    copy.list = copyDiscreteFrames(frames.list);
    // The source is freed before the copy is read, so that records shared between the two could
    // not pass unnoticed.
    freeDiscreteFrames(frames.list);
    EXPECT_EQ(frames.list, nullptr);
    const std::vector<Ek_DiscreteFrame> records = recordsOf(copy.list);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(records[0].name, "a.dpx");
    EXPECT_STREQ(records[1].name, "b.dpx");
}

// A record that cannot be stored is released and the line refused; the list is as it was (ASan: no leak).
TEST(DiscreteFrames, FailedStoresLeaveTheListAsItWas) {
    const QString line = "Frames.DiscreteFrame( a.dpx, 1 )";
    for (int64_t failing = 1; failing <= 3; ++failing) { // the record, the list, the node
        // Made before frames and so destroyed after it, which keeps it in force while the list is
        // freed.
        vek_test::TraceOn trace;
        FrameList frames;
        vek_detail::set_allocation_failure(failing);
        EXPECT_FALSE(bReadDiscreteFrameLine(line, frames.list)) << failing;
        // The pointer is null even when the third allocation fails, so a list newly made for the
        // record is given up with it.
        EXPECT_EQ(frames.list, nullptr);
    }
    for (int64_t failing = 1; failing <= 2; ++failing) { // the record, the node
        vek_test::TraceOn trace;
        FrameList frames;
        ASSERT_TRUE(bReadDiscreteFrameLine(line, frames.list));
        // Set after the first line is stored, so that the count begins with the second. The list
        // exists by then, which leaves two allocations instead of three.
        vek_detail::set_allocation_failure(failing);
        EXPECT_FALSE(bReadDiscreteFrameLine(line, frames.list)) << failing;
        EXPECT_EQ(vek_list_get_size(frames.list), 1);
    }
}
