// Interlace modes, frame counts, discrete-frame records and the sequence's first file name.
#include "ek/clip_frames.h"

#include <QRegExp>
#include <QTextCodec>

#include <algorithm>
#include <cstring>

#include "vekmath/common/linked_list.h"
#include "vekmath/common/vek_alloc.h"

namespace Ek {

namespace {

const uint32_t kNoCount = 4294967295u;

bool inRange(_EK_INTERLACE_MODE mode, int32_t low, int32_t high) { return mode >= low && mode <= high; }

// A stored name as text, every byte of it: QString::fromUtf8 would drop a leading byte-order mark, and the
// name would then read back without it.
QString storedNameText(const char* name) {
    QTextCodec* utf8 = QTextCodec::codecForMib(106);
    if (!utf8) return QString::fromUtf8(name);
    QTextCodec::ConverterState keepMark(QTextCodec::IgnoreHeader);
    return utf8->toUnicode(name, int(std::strlen(name)), &keepMark);
}

// The pulldown cadences of modes 3 to 7 (and 8 to 12 in the same order): frames added to 4 per full group of
// five files, by the remainder of files mod 5; and files added to 5 per full group of four frames, by the
// remainder of frames mod 4.
const int32_t kFramesOfRemainder[5][5] = {
    {0, 1, 2, 2, 3}, {0, 1, 1, 2, 3}, {-1, 0, 1, 2, 3}, {-1, 0, 1, 2, 3}, {0, 1, 2, 3, 3}};
const int32_t kFilesOfRemainder[5][4] = {{0, 1, 2, 3}, {0, 1, 2, 4}, {0, 1, 2, 3}, {0, 1, 2, 3}, {-1, 1, 2, 3}};

// The cadence row of a pulldown mode, 0 to 4.
int cadenceOf(_EK_INTERLACE_MODE mode) { return (mode - 3) % 5; }

} // namespace

bool bIsInterlacedMode(_EK_INTERLACE_MODE mode) { return inRange(mode, 1, 2); }
bool bIs32PulldownMode(_EK_INTERLACE_MODE mode) { return inRange(mode, 3, 12); }
bool bIsUpperFieldFirstMode(_EK_INTERLACE_MODE mode) { return mode == 1 || inRange(mode, 3, 7); }
bool bIsLowerFieldFirstMode(_EK_INTERLACE_MODE mode) { return mode == 2 || inRange(mode, 8, 12); }
bool bModeHasFields(_EK_INTERLACE_MODE mode) { return mode != 0; }

uint32_t uiNumberOfFrames(_EK_INTERLACE_MODE mode, uint32_t files) {
    if (mode == 0 || mode == 13) return files;
    if (bIsInterlacedMode(mode)) return 2 * files;
    if (!bIs32PulldownMode(mode)) return kNoCount;
    if (files == 0) return 0;
    return 4 * (files / 5) + uint32_t(kFramesOfRemainder[cadenceOf(mode)][files % 5]);
}

uint32_t uiNumberOfPulldownFiles(_EK_INTERLACE_MODE mode, uint32_t frames) {
    if (mode == 0 || mode == 13) return frames;
    if (bIsInterlacedMode(mode)) return frames % 2 == 0 ? frames / 2 : kNoCount;
    if (!bIs32PulldownMode(mode)) return kNoCount;
    if (frames == 0) return 0;
    return 5 * (frames / 4) + uint32_t(kFilesOfRemainder[cadenceOf(mode)][frames % 4]);
}

FieldSampling fieldSampling(_EK_INTERLACE_MODE mode, uint32_t frame) {
    if (mode == 1) return {true, frame % 2 == 1};
    if (mode == 2) return {true, frame % 2 == 0};
    return {false, false};
}

QString firstFileNameOf(const QString& directory, const QString& prefix, uint32_t minimumIndex,
                        uint32_t indexWidth, _EK_BOOL hasIndex, const QString& suffix) {
    // No file name is longer; a wider field from a damaged description would only exhaust memory.
    const int width = int(std::min<uint32_t>(indexWidth, 4096));
    const QString index = QStringLiteral("%1").arg(minimumIndex, width, 10, QChar('0'));
    QString trimmed = directory;
    while (trimmed.endsWith('/') || trimmed.endsWith('\\')) trimmed.chop(1);
    // One substitution pass: text already inserted is never scanned for markers again.
    return QStringLiteral("%1/%2%3%4").arg(trimmed, prefix, hasIndex == 1 ? index : QString(), suffix);
}

bool bReadDiscreteFrameLine(const QString& line, Vek_List*& frames) {
    if (!line.startsWith(QLatin1String("Frames."), Qt::CaseInsensitive)) return false;
    QRegExp pattern(QStringLiteral("DiscreteFrame\\(\\s*(\\S.*),\\s*([0-9]+)\\s*\\)"));
    if (pattern.indexIn(line) < 0) return false;
    const QString captured = pattern.cap(1);
    // A zero would end the stored name early and a line feed would split its written line: neither name could
    // be read back as it was taken.
    if (captured.contains(QChar(0)) || captured.contains(QChar('\n'))) return false;
    const QByteArray name = captured.toUtf8();
    if (name.size() >= Ek_DiscreteFrame::kNameBytes) return false;

    auto* record = static_cast<Ek_DiscreteFrame*>(vek_alloc(sizeof(Ek_DiscreteFrame)));
    if (!record) return false;
    std::memset(record->name, 0, sizeof record->name);
    std::memcpy(record->name, name.constData(), size_t(name.size()));
    record->number = pattern.cap(2).toUInt(); // too large for 32 bits: 0

    Vek_List* created = nullptr;
    if (!frames) {
        created = vek_list_new();
        if (!created) {
            vek_release(record);
            return false;
        }
    }
    if (!vek_list_insert_last(created ? created : frames, record)) {
        vek_release(record);
        if (created) vek_list_free(created, nullptr);
        return false;
    }
    if (created) frames = created;
    return true;
}

void vWriteDiscreteFrameLines(QTextStream& stream, const QString& framePrefix, Vek_List* frames) {
    if (!frames) return;
    vek_list_rewind(frames);
    for (int32_t n = vek_list_get_size(frames); n > 0; --n) {
        const auto* record = static_cast<const Ek_DiscreteFrame*>(vek_list_get_next(frames));
        stream << framePrefix << "keyframes.append( DiscreteFrame( " << storedNameText(record->name) << ", "
               << record->number << " ) )" << Qt::endl;
    }
}

Vek_List* copyDiscreteFrames(Vek_List* frames) {
    if (!frames) return nullptr;
    Vek_List* copy = vek_list_new();
    if (!copy) return nullptr;
    vek_list_rewind(frames);
    for (int32_t n = vek_list_get_size(frames); n > 0; --n) {
        const auto* record = static_cast<const Ek_DiscreteFrame*>(vek_list_get_next(frames));
        auto* duplicate = static_cast<Ek_DiscreteFrame*>(vek_alloc(sizeof(Ek_DiscreteFrame)));
        if (duplicate) *duplicate = *record;
        if (!duplicate || !vek_list_insert_last(copy, duplicate)) {
            vek_release(duplicate);
            freeDiscreteFrames(copy);
            return nullptr;
        }
    }
    return copy;
}

void freeDiscreteFrames(Vek_List*& frames) {
    if (!frames) return;
    vek_list_free(frames, &vek_release);
    frames = nullptr;
}

} // namespace Ek
