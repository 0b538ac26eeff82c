// The clip description: key registration by kind of clip, its text with discrete frames, copies that own their
// frame lists, and the file-side helpers.
#include "ek/clip_info.h"

#include "ek/clip_frames.h"
#include "prm/basic_parameter.h"

// Zeroing the header first means that any field the init call leaves alone holds zero, not an
// indeterminate value.
Ek_ClipValues::Ek_ClipValues() : FileHeader{} { vek_image_file_header_init(&FileHeader, 13, 17); }

Ek_ClipInfo::Ek_ClipInfo() : Prm::ParameterSet(QStringLiteral("Core"), nullptr) { init(true); }

// The base is built afresh, and init registers parameters that point at this object's members
// rather than at the source's. The frame list is duplicated because each object's destructor frees
// its own.
Ek_ClipInfo::Ek_ClipInfo(const Ek_ClipInfo& other)
    : Prm::ParameterSet(QStringLiteral("Core"), nullptr), Ek_ClipValues(other),
      m_Frames(Ek::copyDiscreteFrames(other.m_Frames)) {
    init(true);
}

Ek_ClipInfo& Ek_ClipInfo::operator=(const Ek_ClipInfo& other) {
    // Without this test, self-assignment would free the frame list and then have nothing left to
    // copy.
    if (this == &other) return *this;
    Prm::ParameterSet::operator=(other);
    Ek::freeDiscreteFrames(m_Frames);
    static_cast<Ek_ClipValues&>(*this) = other;
    m_Frames = Ek::copyDiscreteFrames(other.m_Frames);
    setDisplayName(other.displayName());
    setScriptName(other.scriptName());
    return *this;
}

Ek_ClipInfo::~Ek_ClipInfo() { Ek::freeDiscreteFrames(m_Frames); }

// Runs again on every bStreamOut, so the lists are emptied first or keys would pile up. The
// parameters hold only member addresses, so registering anew leaves the clip's values untouched.
void Ek_ClipInfo::init(bool sequence) {
    clearAllLists();
#define EK_REGISTER_CLIP_KEY(key, member, Type)                                                                   \
    m_BasicParameters.append(new Prm::VirtualParameter<Type>(QStringLiteral(#key), &member));
    EK_CLIP_LEADING_KEYS(EK_REGISTER_CLIP_KEY)
    if (sequence) {
        EK_CLIP_SEQUENCE_KEYS(EK_REGISTER_CLIP_KEY)
    } else {
        EK_CLIP_DISCRETE_KEYS(EK_REGISTER_CLIP_KEY)
    }
    EK_CLIP_TRAILING_KEYS(EK_REGISTER_CLIP_KEY)
#undef EK_REGISTER_CLIP_KEY
}

bool Ek_ClipInfo::bStreamOut(QTextStream& stream, const QString& prefix, bool withName) {
    if (DiscreteFrames != 1) {
        init(true);
        return Prm::ParameterSet::bStreamOut(stream, prefix, withName);
    }
    init(false);
    Prm::ParameterSet::bStreamOut(stream, prefix, withName);
    QString framePrefix = prefix;
    if (!scriptName().isEmpty()) framePrefix += scriptName() + ".";
    // With prefix "A." and script name "Core", a line starts "A.Core.Frames.keyframes.append(".
    // bStreamIn's frame reader matches only from "Frames." on, so the part before it must be gone
    // by then.
    Ek::vWriteDiscreteFrameLines(stream, framePrefix + "Frames.", m_Frames);
    return true;
}

// Only lines the base declines reach the frame reader. That reader appends, so reading the same
// text twice doubles the frames.
bool Ek_ClipInfo::bStreamIn(const QString& line) {
    if (Prm::ParameterSet::bStreamIn(line)) return true;
    return Ek::bReadDiscreteFrameLine(line, m_Frames);
}

QString Ek_ClipInfo::firstFileName() const {
    return Ek::firstFileNameOf(ClipDirectory, ClipPrefix, MinimumIndex, IndexWidth, HasIndex, ClipSuffix);
}

void Ek_ClipInfo::vRebuildDataTypeOfFile() {
    if (!ColourspaceSettings.bConversionRequired()) return;
    // The float setting wins when both formats are nonzero.
    if (ColourspaceSettings.FloatFormat != 0)
        ImageDataTypeOfFile = Vek_Type(8);
    else if (ColourspaceSettings._8BitFormat != 0)
        ImageDataTypeOfFile = Vek_Type(1);
    else
        ImageDataTypeOfFile = Vek_Type(3);
}

// Everything else, the frame list included, stays as the default constructor left it.
Ek_ClipInfo Ek_ClipInfo::copyHeaderInfo() const {
    Ek_ClipInfo carrier;
    carrier.FileHeader = FileHeader;
    carrier.ImageDataTypeOfFile = ImageDataTypeOfFile;
    carrier.ImageFormatOfFile = ImageFormatOfFile;
    return carrier;
}

void Ek_ClipInfo::CreateLUTs() { LookupTableHelperMethods::CreateLUTs(ColourspaceSettings); }
