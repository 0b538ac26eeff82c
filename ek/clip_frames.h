// The frame side of a clip description: what an interlace mode means for fields and frame counts, the records
// of a discrete-frame clip with their text lines, and the first file name of an image sequence.
#pragma once

#include <QString>
#include <QTextStream>

#include <cstdint>

#include "ek/ek_export.h"
#include "ek/enumerations.h"

struct Vek_List;

namespace Ek {

bool bIsInterlacedMode(_EK_INTERLACE_MODE mode);
bool bIs32PulldownMode(_EK_INTERLACE_MODE mode);
bool bIsUpperFieldFirstMode(_EK_INTERLACE_MODE mode);
bool bIsLowerFieldFirstMode(_EK_INTERLACE_MODE mode);
bool bModeHasFields(_EK_INTERLACE_MODE mode);

// Frames held by `files` image files and files needed for `frames` frames, in unsigned 32-bit arithmetic.
// A mode outside 0 to 13 gives 4294967295, as does an odd frame count in modes 1 and 2. No files hold no
// frames in every mode (the pulldown cadences would otherwise wrap to 4294967295).
uint32_t uiNumberOfFrames(_EK_INTERLACE_MODE mode, uint32_t files);
uint32_t uiNumberOfPulldownFiles(_EK_INTERLACE_MODE mode, uint32_t frames);

// How a frame of an interlaced clip is sampled: one field of it, and whether that field lies half a line low.
struct FieldSampling {
    bool fieldMode;
    bool oddField;
};
// Mode 1 (upper field first): odd frames are odd fields; mode 2: even frames are; other modes have none.
FieldSampling fieldSampling(_EK_INTERLACE_MODE mode, uint32_t frame);

// "directory/prefix index suffix": trailing slashes and backslashes of the directory are dropped, the index is
// left out unless `hasIndex` is 1 and is zero-filled to `indexWidth` digits (never cut).
QString firstFileNameOf(const QString& directory, const QString& prefix, uint32_t minimumIndex,
                        uint32_t indexWidth, _EK_BOOL hasIndex, const QString& suffix);

} // namespace Ek

// One frame of a discrete-frame clip: its file name as zero-terminated UTF-8, and its number.
struct EK_EXPORT Ek_DiscreteFrame {
    static const int kNameBytes = 1000;
    char name[kNameBytes];
    uint32_t number;
};

namespace Ek {

// Reads a "Frames." line (any letter case) holding "DiscreteFrame( name, number )" and appends its record to
// the list, creating the list when there is none. A name whose UTF-8 takes more than 999 bytes, a name holding
// a zero or a line feed, or a record that cannot be stored, refuses the line: false, and nothing is added.
bool bReadDiscreteFrameLine(const QString& line, Vek_List*& frames);
// One "keyframes.append( DiscreteFrame( name, number ) )" line per record, in list order, each after
// `framePrefix`. Names are decoded from UTF-8, a leading byte-order mark kept, so that they read back byte for
// byte.
void vWriteDiscreteFrameLines(QTextStream& stream, const QString& framePrefix, Vek_List* frames);
// A new list holding a copy of every record, or null for no list (or when the copy cannot be made).
Vek_List* copyDiscreteFrames(Vek_List* frames);
// Releases every record and the list, and sets the pointer to null.
void freeDiscreteFrames(Vek_List*& frames);

} // namespace Ek
