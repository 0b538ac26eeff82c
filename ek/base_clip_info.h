// The frame side of a clip description: geometry, crop, fields and pulldown, frame rate, film back, aspect
// ratios and saved view, each member exposed as a named key of the "Core" parameter set.
#pragma once

#include <QSize>
#include <QString>

#include <cstdint>
#include <limits>

#include "ek/ek_export.h"
#include "ek/enumerations.h"
#include "ek/film_type.h"
#include "prm/parameter_set.h"

// The values of a base clip description, in declaration order (the view comes before the clip modes here;
// the key order is that of EK_BASE_CLIP_KEYS).
struct EK_EXPORT Ek_BaseClipValues {
    uint32_t ClipLength = 0;
    uint32_t FrameWidth = 0;
    uint32_t FrameHeight = 0;
    uint32_t CropTop = 0; // the crop, frame rate, timeline ids, proxy scale, colour, view and clip modes are
    uint32_t CropLeft = 0; // stored and streamed only
    uint32_t CropRight = 0;
    uint32_t CropBottom = 0;
    _EK_INTERLACE_MODE eInterlaceMode = _EK_INTERLACE_MODE(0);
    float FrameRate = 0;
    uint32_t MasterTimelineClipID = 0;
    int32_t FirstFrameOffset = 0;
    Ek::FilmType Film; // keys FilmType (the name) to Anamorphic
    double AspectRatio = 0;
    double PixelAspectRatio = 0;
    _EK_PROXY_SCALE ProxyScale = _EK_PROXY_SCALE(0);
    unsigned char DisplayRed = 0;
    unsigned char DisplayGreen = 0;
    unsigned char DisplayBlue = 0;
    float ViewOriginX = std::numeric_limits<float>::max();
    float ViewOriginY = std::numeric_limits<float>::max();
    float ViewZoom = std::numeric_limits<float>::max();
    _EK_CLIP_MODE ClipModeBefore = _EK_CLIP_MODE(0);
    _EK_CLIP_MODE ClipModeAfter = _EK_CLIP_MODE(0);
};

// key, bound member, value type; in registration order, which is the order of the text lines.
#define EK_BASE_CLIP_KEYS(X)                                                                                      \
    X(ClipLength, ClipLength, uint32_t)                                                                           \
    X(FrameWidth, FrameWidth, uint32_t)                                                                           \
    X(FrameHeight, FrameHeight, uint32_t)                                                                         \
    X(CropTop, CropTop, uint32_t)                                                                                 \
    X(CropLeft, CropLeft, uint32_t)                                                                               \
    X(CropRight, CropRight, uint32_t)                                                                             \
    X(CropBottom, CropBottom, uint32_t)                                                                           \
    X(eInterlaceMode, eInterlaceMode, _EK_INTERLACE_MODE)                                                         \
    X(FrameRate, FrameRate, float)                                                                                \
    X(MasterTimelineClipID, MasterTimelineClipID, uint32_t)                                                       \
    X(FirstFrameOffset, FirstFrameOffset, int32_t)                                                                \
    X(FilmType, Film.name, QString)                                                                               \
    X(FilmBackWidth, Film.filmBackWidth, double)                                                                  \
    X(FilmBackHeight, Film.filmBackHeight, double)                                                                \
    X(FilmWidth1, Film.referenceWidth[0], uint32_t)                                                               \
    X(FilmWidth2, Film.referenceWidth[1], uint32_t)                                                               \
    X(FilmWidth3, Film.referenceWidth[2], uint32_t)                                                               \
    X(FilmHeight1, Film.referenceHeight[0], uint32_t)                                                             \
    X(FilmHeight2, Film.referenceHeight[1], uint32_t)                                                             \
    X(FilmHeight3, Film.referenceHeight[2], uint32_t)                                                             \
    X(Anamorphic, Film.anamorphic, bool)                                                                          \
    X(AspectRatio, AspectRatio, double)                                                                           \
    X(PixelAspectRatio, PixelAspectRatio, double)                                                                 \
    X(ProxyScale, ProxyScale, _EK_PROXY_SCALE)                                                                    \
    X(DisplayRed, DisplayRed, unsigned char)                                                                      \
    X(DisplayGreen, DisplayGreen, unsigned char)                                                                  \
    X(DisplayBlue, DisplayBlue, unsigned char)                                                                    \
    X(ClipModeBefore, ClipModeBefore, _EK_CLIP_MODE)                                                              \
    X(ClipModeAfter, ClipModeAfter, _EK_CLIP_MODE)                                                                \
    X(ViewOriginX, ViewOriginX, float)                                                                            \
    X(ViewOriginY, ViewOriginY, float)                                                                            \
    X(ViewZoom, ViewZoom, float)

class EK_EXPORT Ek_BaseClipInfo : public Prm::ParameterSet, public Ek_BaseClipValues {
public:
    Ek_BaseClipInfo();
    // Named "Core" whatever the source's names; the keys bind to the copy's own members.
    Ek_BaseClipInfo(const Ek_BaseClipInfo& other);
    // Takes the source's values and names; the keys stay bound to this object's members.
    Ek_BaseClipInfo& operator=(const Ek_BaseClipInfo& other);
    ~Ek_BaseClipInfo() override;

    uint32_t getClipLength() const { return ClipLength; }
    QSize getFrameSize() const { return QSize(int(FrameWidth), int(FrameHeight)); }

    // Copies the film back and sets the aspect ratios from it: the pixel aspect ratio of the frame size,
    // doubled for interlaced clips (modes 1 and 2).
    void setFilmType(const Ek::FilmType& film);
    Ek::FilmType getFilmType() const { return Film; }

    bool bIsInterlaced() const;
    bool bIs32Pulldown() const;
    bool bIsUpperFieldFirst() const;
    bool bIsLowerFieldFirst() const;
    bool bHasFields() const;

    // Frames held by `files` image files, and files needed for `frames` frames, in this clip's mode.
    uint32_t uiGetNumberOfFrames(unsigned int files) const;
    uint32_t uiGetNumberOfPulldownFiles(unsigned int frames) const;
    void setNumImageFilesInClip(unsigned int files);

private:
    void init();
};

// An interface for holders of clip descriptions; nothing in the lens model implements or calls one.
class EK_EXPORT Ek_BaseClipInfoContainer {
public:
    virtual ~Ek_BaseClipInfoContainer();
};
