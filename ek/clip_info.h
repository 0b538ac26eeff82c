// The file side of a clip description: flags, an image sequence or a list of discrete frames, colour-space
// settings, the file's format and element type and its header, each key a member of the "Core" parameter set.
#pragma once

#include <QString>
#include <QTextStream>

#include <cstdint>

#include "ek/colourspace_parameters.h"
#include "ek/ek_export.h"
#include "ek/enumerations.h"
#include "prm/parameter_set.h"
#include "vekmath/image/io/image_io.h"

struct Vek_List;

// The values of a clip description, in declaration order.
struct EK_EXPORT Ek_ClipValues {
    Ek_ClipValues();

    _EK_BOOL ReadOnly = _EK_BOOL(0);
    _EK_BOOL Hidden = _EK_BOOL(0);
    _EK_BOOL DiscreteFrames = _EK_BOOL(0);
    _EK_BOOL Predefined = _EK_BOOL(0);
    QString ClipDirectory;
    QString ClipPrefix;
    QString ClipSuffix;
    uint32_t MinimumIndex = 0;
    uint32_t MaximumIndex = 0;
    uint32_t IndexWidth = 0;
    _EK_BOOL SingleFrame = _EK_BOOL(0);
    Ek_ColourspaceParameters ColourspaceSettings; // its nine settings are keys of the clip
    _EK_BOOL Linear = _EK_BOOL(0);
    _EK_BOOL Reapply32Pulldown = _EK_BOOL(1);
    Vek_ImageFormat ImageFormatOfFile = Vek_ImageFormat(13); // 13 and 17: still to be determined
    Vek_Type ImageDataTypeOfFile = Vek_Type(17);
    uint32_t ProcessBits = 0;
    _EK_BOOL HasIndex = _EK_BOOL(0);
    Vek_ImageFormat OriginalImageFormat = Vek_ImageFormat(13);
    Vek_ImageFileFormat FileFormat = VEK_UNKNOWN_FORMAT; // no key
    Vek_ImageFileHeader FileHeader;                       // no key; copied byte for byte
    _EK_PROXY_SCALE ProxyScale = _EK_PROXY_SCALE(0);
};

// key, bound member, value type; the keys registered before and after the sequence or discrete-frame keys.
#define EK_CLIP_LEADING_KEYS(X)                                                                                   \
    X(ReadOnly, ReadOnly, _EK_BOOL)                                                                               \
    X(Hidden, Hidden, _EK_BOOL)                                                                                   \
    X(DiscreteFrames, DiscreteFrames, _EK_BOOL)                                                                   \
    X(Predefined, Predefined, _EK_BOOL)
#define EK_CLIP_SEQUENCE_KEYS(X)                                                                                  \
    X(ClipDirectory, ClipDirectory, QString)                                                                      \
    X(ClipPrefix, ClipPrefix, QString)                                                                            \
    X(ClipSuffix, ClipSuffix, QString)                                                                            \
    X(MinimumIndex, MinimumIndex, uint32_t)                                                                       \
    X(MaximumIndex, MaximumIndex, uint32_t)                                                                       \
    X(IndexWidth, IndexWidth, uint32_t)
#define EK_CLIP_DISCRETE_KEYS(X) X(SingleFrame, SingleFrame, _EK_BOOL)
#define EK_CLIP_TRAILING_KEYS(X)                                                                                  \
    X(Colourspace, ColourspaceSettings.Colourspace, _EK_COLORSPACE)                                               \
    X(Gamma, ColourspaceSettings.Gamma, float)                                                                    \
    X(Offset, ColourspaceSettings.Offset, float)                                                                  \
    X(RefWhite, ColourspaceSettings.RefWhite, float)                                                              \
    X(RefBlack, ColourspaceSettings.RefBlack, float)                                                              \
    X(SoftClip, ColourspaceSettings.SoftClip, float)                                                              \
    X(NativePixelType, ColourspaceSettings.NativePixelType, Vek_Type)                                             \
    X(FloatFormat, ColourspaceSettings.FloatFormat, _EK_BOOL)                                                     \
    X(8BitFormat, ColourspaceSettings._8BitFormat, _EK_BOOL)                                                      \
    X(ImageFormatOfFile, ImageFormatOfFile, Vek_ImageFormat)                                                      \
    X(OriginalImageFormat, OriginalImageFormat, Vek_ImageFormat)                                                  \
    X(ImageDataTypeOfFile, ImageDataTypeOfFile, Vek_Type)                                                         \
    X(ProcessBits, ProcessBits, uint32_t)                                                                         \
    X(HasIndex, HasIndex, _EK_BOOL)                                                                               \
    X(Linear, Linear, _EK_BOOL)                                                                                   \
    X(Reapply32Pulldown, Reapply32Pulldown, _EK_BOOL)                                                             \
    X(ProxyScale, ProxyScale, _EK_PROXY_SCALE)

// Owns its frame list whenever it has one: copies copy it deeply, and it is released with the description.
class EK_EXPORT Ek_ClipInfo : public Prm::ParameterSet, public Ek_ClipValues {
public:
    Ek_ClipInfo();
    // Named "Core" whatever the source's names.
    Ek_ClipInfo(const Ek_ClipInfo& other);
    // Takes the source's values, frames and names; the registered keys stay as they are.
    Ek_ClipInfo& operator=(const Ek_ClipInfo& other);
    ~Ek_ClipInfo() override;

    // Registers the discrete-frame keys when DiscreteFrames is 1 (then also writes one DiscreteFrame line per
    // frame), else the sequence keys; that registration stays in force after the write.
    bool bStreamOut(QTextStream& stream, const QString& prefix, bool withName) override;
    // A key or name line, or a "Frames." line adding one frame. Reading never clears the frame list.
    bool bStreamIn(const QString& line) override;

    // "directory/prefix index suffix" of the sequence's first file.
    QString firstFileName() const;
    // With a colour conversion, the element type the files decode to: float, 8-bit or 16-bit.
    void vRebuildDataTypeOfFile();
    // A default description carrying only this one's header, element type and image format.
    Ek_ClipInfo copyHeaderInfo() const;
    void CreateLUTs();

    // The discrete frames (records of Ek_DiscreteFrame), or null.
    Vek_List* getFrameList() const { return m_Frames; }

private:
    void init(bool sequence);

    Vek_List* m_Frames = nullptr;
};
