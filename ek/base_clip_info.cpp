// The base clip description: its keys, copies, film back and frame counts.
#include "ek/base_clip_info.h"

#include "ek/clip_frames.h"
#include "prm/basic_parameter.h"

// Ties a plain set of clip values to a parameter set whose keys point straight at those values, so
// a key and its member share one storage. Both constructors register the keys through init(),
// while assignment only copies values and names. Questions about fields, pulldown and frame counts
// are answered from eInterlaceMode by the shared mode functions.
Ek_BaseClipInfo::Ek_BaseClipInfo() : Prm::ParameterSet(QStringLiteral("Core"), nullptr) { init(); }

Ek_BaseClipInfo::Ek_BaseClipInfo(const Ek_BaseClipInfo& other)
    : Prm::ParameterSet(QStringLiteral("Core"), nullptr), Ek_BaseClipValues(other) {
    init();
}

Ek_BaseClipInfo& Ek_BaseClipInfo::operator=(const Ek_BaseClipInfo& other) {
    Prm::ParameterSet::operator=(other);
    static_cast<Ek_BaseClipValues&>(*this) = other;
    setDisplayName(other.displayName());
    setScriptName(other.scriptName());
    return *this;
}

Ek_BaseClipInfo::~Ek_BaseClipInfo() = default;

void Ek_BaseClipInfo::init() {
// Turns one table row into one key: the row for FilmWidth2 makes a key of that name bound to
// &Film.referenceWidth[1]. It appends, so a second run on the same object would register every key
// twice.
#define EK_REGISTER_BASE_CLIP_KEY(key, member, Type)                                                              \
    m_BasicParameters.append(new Prm::VirtualParameter<Type>(QStringLiteral(#key), &member));
    EK_BASE_CLIP_KEYS(EK_REGISTER_BASE_CLIP_KEY)
#undef EK_REGISTER_BASE_CLIP_KEY
}

// Frame size and interlace mode must be set first; changing them later does not refresh the
// ratios.
void Ek_BaseClipInfo::setFilmType(const Ek::FilmType& film) {
    Film = film;
    PixelAspectRatio = film.pixelAspectRatio(getFrameSize(), bIsInterlaced());
    AspectRatio = film.getFilmBackAspectRatio();
}

bool Ek_BaseClipInfo::bIsInterlaced() const { return Ek::bIsInterlacedMode(eInterlaceMode); }
bool Ek_BaseClipInfo::bIs32Pulldown() const { return Ek::bIs32PulldownMode(eInterlaceMode); }
bool Ek_BaseClipInfo::bIsUpperFieldFirst() const { return Ek::bIsUpperFieldFirstMode(eInterlaceMode); }
bool Ek_BaseClipInfo::bIsLowerFieldFirst() const { return Ek::bIsLowerFieldFirstMode(eInterlaceMode); }
bool Ek_BaseClipInfo::bHasFields() const { return Ek::bModeHasFields(eInterlaceMode); }

uint32_t Ek_BaseClipInfo::uiGetNumberOfFrames(unsigned int files) const {
    return Ek::uiNumberOfFrames(eInterlaceMode, files);
}

uint32_t Ek_BaseClipInfo::uiGetNumberOfPulldownFiles(unsigned int frames) const {
    return Ek::uiNumberOfPulldownFiles(eInterlaceMode, frames);
}

// Stores frames, not files, converted with the mode in force at the time of the call.
void Ek_BaseClipInfo::setNumImageFilesInClip(unsigned int files) { ClipLength = uiGetNumberOfFrames(files); }

Ek_BaseClipInfoContainer::~Ek_BaseClipInfoContainer() = default;
