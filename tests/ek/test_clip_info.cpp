// The clip description: its text as a sequence and as discrete frames, read-back, ownership of the frame list
// through copies and assignments, and the file-side helpers.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstring>
#include <memory>

#include "ek/clip_frames.h"
#include "ek/clip_info.h"
#include "vekmath/common/linked_list.h"

namespace {

// Writes the clip to text and splits it into lines. Empty parts are dropped, so the newline after
// the last line adds no entry and the list size is the number of lines written. The clip is taken
// by plain reference because writing changes it: it registers the keys that a later bStreamIn
// accepts.
QStringList linesOf(Ek_ClipInfo& clip) {
    QString text;
    QTextStream out(&text);
    EXPECT_TRUE(clip.bStreamOut(out, QString(), true));
    out.flush();
    return text.split('\n', Qt::SkipEmptyParts);
}

// Turns each record into "name@number", in list order. The list keeps its own read position, so it
// is rewound first; without that, a second call on the same list could start elsewhere. The loop
// counts down from the size and does not wait for an end marker. A null list gives no names.
QStringList namesOf(Vek_List* frames) {
    QStringList names;
    if (!frames) return names;
    vek_list_rewind(frames);
    for (int32_t n = vek_list_get_size(frames); n > 0; --n) {
        const auto* record = static_cast<const Ek_DiscreteFrame*>(vek_list_get_next(frames));
        names << QString::fromUtf8(record->name) + "@" + QString::number(record->number);
    }
    return names;
}

// One name line and 27 value lines, 28 in total. The comparison covers the whole list, so the
// order of the lines counts as much as their values.
const QStringList kDefaultLines = {
    "Core.name=\"Core\"",           "Core.ReadOnly.value=0",          "Core.Hidden.value=0",
    "Core.DiscreteFrames.value=0",  "Core.Predefined.value=0",        "Core.ClipDirectory.value=\"\"",
    "Core.ClipPrefix.value=\"\"",   "Core.ClipSuffix.value=\"\"",     "Core.MinimumIndex.value=0",
    "Core.MaximumIndex.value=0",    "Core.IndexWidth.value=0",        "Core.Colourspace.value=0",
    "Core.Gamma.value=1",           "Core.Offset.value=0",            "Core.RefWhite.value=685",
    "Core.RefBlack.value=95",       "Core.SoftClip.value=0",          "Core.NativePixelType.value=17",
    "Core.FloatFormat.value=0",     "Core.8BitFormat.value=0",        "Core.ImageFormatOfFile.value=13",
    "Core.OriginalImageFormat.value=13", "Core.ImageDataTypeOfFile.value=17", "Core.ProcessBits.value=0",
    "Core.HasIndex.value=0",        "Core.Linear.value=0",            "Core.Reapply32Pulldown.value=1",
    "Core.ProxyScale.value=0"};

Ek_ClipInfo discreteClip() {
    Ek_ClipInfo clip;
    clip.DiscreteFrames = _EK_BOOL(1);
    clip.SingleFrame = _EK_BOOL(1);
    EXPECT_TRUE(clip.bStreamIn("Frames.keyframes.append( DiscreteFrame( plate_0001.dpx, 1 ) )"));
    // The name itself contains a comma, so the number has to be split off at the last one: this is
    // "a, b.dpx" with number 7.
    EXPECT_TRUE(clip.bStreamIn("Frames.keyframes.append( DiscreteFrame( a, b.dpx, 7 ) )"));
    // A name that would be written empty or cut short is no frame.
    EXPECT_FALSE(clip.bStreamIn("Frames.keyframes.append( DiscreteFrame( " + QString(QChar(0)) + "x, 2 ) )"));
    return clip;
}

} // namespace

TEST(ClipInfo, DefaultSequenceText) {
    Ek_ClipInfo clip;
    EXPECT_EQ(linesOf(clip), kDefaultLines);
    EXPECT_EQ(clip.FileFormat, VEK_UNKNOWN_FORMAT);
}

TEST(ClipInfo, DiscreteFrameTextAndReadBack) {
    Ek_ClipInfo clip = discreteClip();
    clip.ColourspaceSettings.Gamma = 2.2f;
    const QStringList lines = linesOf(clip);
    // One name line, 22 value lines (a sequence has 27) and one line for each of the two frames,
    // which puts the frames at indices 23 and 24.
    ASSERT_EQ(lines.size(), 1 + 22 + 2);
    EXPECT_EQ(lines[4], QStringLiteral("Core.Predefined.value=0"));
    EXPECT_EQ(lines[5], QStringLiteral("Core.SingleFrame.value=1"));
    EXPECT_EQ(lines[23], QStringLiteral("Core.Frames.keyframes.append( DiscreteFrame( plate_0001.dpx, 1 ) )"));
    EXPECT_EQ(lines[24], QStringLiteral("Core.Frames.keyframes.append( DiscreteFrame( a, b.dpx, 7 ) )"));

    // A new description has the sequence keys registered: only the SingleFrame line is refused.
    Ek_ClipInfo read;
    // Dropping five characters removes "Core.", because bStreamIn takes keys without the clip's
    // name: "Core.Gamma.value=..." is read as "Gamma.value=...".
    for (const QString& line : lines)
        EXPECT_EQ(read.bStreamIn(line.mid(5)), !line.contains("SingleFrame")) << line.toStdString();
    EXPECT_EQ(read.DiscreteFrames, 1);
    EXPECT_EQ(read.SingleFrame, 0);
    // Compared exactly: the written digits must be enough to give back the same float.
    EXPECT_EQ(read.ColourspaceSettings.Gamma, 2.2f);
    EXPECT_EQ(namesOf(read.getFrameList()), (QStringList{"plate_0001.dpx@1", "a, b.dpx@7"}));
    // Writing again registers the discrete keys, which stay: now the SingleFrame line is taken.
    linesOf(read);
    EXPECT_TRUE(read.bStreamIn("SingleFrame.value=1"));
    // The discrete write replaced the sequence keys, so a key that a new description accepts is
    // now refused.
    EXPECT_FALSE(read.bStreamIn("ClipPrefix.value=\"x\""));

    // A sequence clip writes no frame lines, also with frames in its list.
    clip.DiscreteFrames = _EK_BOOL(0);
    EXPECT_EQ(linesOf(clip).size(), 28);
}

// The description owns its frame list whenever it has one; ASan reports a leak or a second release.
TEST(ClipInfo, FrameListOwnership) {
    // Held by pointer so that the source can be destroyed halfway through, before its copies are
    // read.
    auto source = std::make_unique<Ek_ClipInfo>(discreteClip());
    Ek_ClipInfo sequence; // frames read into a sequence clip are owned too
    ASSERT_TRUE(sequence.bStreamIn("Frames.DiscreteFrame( s.dpx, 3 )"));
    const Ek_ClipInfo sequenceCopy(sequence);
    EXPECT_NE(sequenceCopy.getFrameList(), sequence.getFrameList());
    EXPECT_EQ(namesOf(sequenceCopy.getFrameList()), QStringList{"s.dpx@3"});

    Ek_ClipInfo copy(*source);
    Ek_ClipInfo assigned = sequence;
    assigned = *source; // releases the list it held
    // A second name for the same object makes the next line a self-assignment, which would lose
    // the frames if the old list were released before copying.
    Ek_ClipInfo& self = assigned;
    assigned = self;
    EXPECT_NE(copy.getFrameList(), source->getFrameList());
    EXPECT_NE(assigned.getFrameList(), source->getFrameList());
    // From here on, a copy that still shared the source's list would read released memory.
    source.reset();
    const QStringList expected{"plate_0001.dpx@1", "a, b.dpx@7"};
    EXPECT_EQ(namesOf(copy.getFrameList()), expected);
    EXPECT_EQ(namesOf(assigned.getFrameList()), expected);

    Ek_ClipInfo noFrames;
    assigned = noFrames;
    EXPECT_EQ(assigned.getFrameList(), nullptr);
}

TEST(ClipInfo, CopiesAndNames) {
    Ek_ClipInfo clip;
    clip.setDisplayName(QStringLiteral("Plate B"));
    clip.setScriptName(QStringLiteral("Plate B"));
    clip.FileHeader.time_code = 0x01020304;
    // Format and type 3 differ from the defaults 13 and 17, so a copy that skipped these fields
    // would show.
    clip.ImageFormatOfFile = Vek_ImageFormat(3);
    clip.ImageDataTypeOfFile = Vek_Type(3);
    clip.ClipPrefix = QStringLiteral("p_");
    const Ek_ClipInfo copy(clip);
    // Copy construction takes the fields but not the names, which start again at "Core"; the
    // assignment below does carry the script name over.
    EXPECT_EQ(copy.displayName(), QStringLiteral("Core"));
    EXPECT_EQ(std::memcmp(&copy.FileHeader, &clip.FileHeader, sizeof clip.FileHeader), 0);
    Ek_ClipInfo assigned;
    assigned = clip;
    EXPECT_EQ(assigned.scriptName(), QStringLiteral("Plate_B"));
    EXPECT_EQ(assigned.ClipPrefix, QStringLiteral("p_"));
    EXPECT_TRUE(linesOf(assigned).contains("Plate_B.ClipPrefix.value=\"p_\""));

    const Ek_ClipInfo carrier = clip.copyHeaderInfo();
    EXPECT_EQ(carrier.FileHeader.time_code, 0x01020304u);
    EXPECT_EQ(carrier.ImageFormatOfFile, 3u);
    EXPECT_EQ(carrier.ImageDataTypeOfFile, 3u);
    EXPECT_TRUE(carrier.ClipPrefix.isEmpty());
    EXPECT_EQ(carrier.displayName(), QStringLiteral("Core"));
}

TEST(ClipInfo, FileSideHelpers) {
    Ek_ClipInfo clip;
    clip.ClipDirectory = QStringLiteral("/shots/a/");
    clip.ClipPrefix = QStringLiteral("plate_");
    clip.MinimumIndex = 7;
    clip.IndexWidth = 4;
    clip.HasIndex = _EK_BOOL(1);
    clip.ClipSuffix = QStringLiteral(".dpx");
    // Directory, prefix, MinimumIndex padded with zeros to IndexWidth, then suffix: 7 at width 4
    // becomes 0007.
    EXPECT_EQ(clip.firstFileName(), QStringLiteral("/shots/a/plate_0007.dpx"));

    clip.vRebuildDataTypeOfFile(); // Gamma 1 with the power law: no conversion
    EXPECT_EQ(clip.ImageDataTypeOfFile, 17u);
    struct Case {
        int32_t floatFormat, eightBit;
        uint32_t type;
    };
    // FloatFormat wins over _8BitFormat: both set give type 8, the 8-bit flag alone gives 1, and
    // neither gives 3.
    for (const Case& k : {Case{1, 1, 8}, Case{0, 1, 1}, Case{0, 0, 3}}) {
        // A gamma other than 1 makes a conversion necessary; with gamma 1 and both flags off the
        // type would stay at 17, as above.
        clip.ColourspaceSettings.Gamma = 2.2f;
        clip.ColourspaceSettings.FloatFormat = _EK_BOOL(k.floatFormat);
        clip.ColourspaceSettings._8BitFormat = _EK_BOOL(k.eightBit);
        clip.vRebuildDataTypeOfFile();
        EXPECT_EQ(clip.ImageDataTypeOfFile, k.type);
    }
    clip.CreateLUTs();
    EXPECT_NE(clip.ColourspaceSettings.m_decode16, nullptr);
}
