// A film back: the physical size of the image area behind the lens, the reference frame sizes that go with it,
// and the aspect ratios it gives a frame.
#pragma once

#include <QSize>
#include <QString>

#include <cstdint>

#include "ek/ek_export.h"

namespace Ek {

// A plain value. The fields are public so that a clip description can expose each one as a named key.
// No operation guards a divisor: a zero film-back height or frame width gives the division's infinity or NaN.
class EK_EXPORT FilmType {
public:
    FilmType();
    // Reference widths 1 to 3, then heights 1 to 3; negative arguments wrap to their unsigned values.
    FilmType(const QString& name, double filmBackWidth, double filmBackHeight, int32_t referenceWidth1,
             int32_t referenceWidth2, int32_t referenceWidth3, int32_t referenceHeight1, int32_t referenceHeight2,
             int32_t referenceHeight3, bool anamorphic);
    // A "Custom" film back given only by its size.
    FilmType(double filmBackWidth, double filmBackHeight);

    double getFilmBackAspectRatio() const;
    // (film-back width / film-back height) x frame height / frame width, in that order.
    double pixelAspectRatio(const QSize& frameSize) const;
    // The same, doubled for frames that hold two fields.
    double pixelAspectRatio(const QSize& frameSize, bool doubled) const;
    // The pixel aspect ratio of reference size 1, or 0 when either of its dimensions is 0.
    double defPixelAspectRatio() const;
    // A NaN dimension compares unequal to 0 and so counts as valid.
    bool isValid() const;
    bool isCustom() const;
    // Reference size index + 1 for index 0 to 2; (0, 0) for any other index.
    QSize uiSize(uint64_t index) const;

    QString name;
    double filmBackWidth;
    double filmBackHeight;
    uint32_t referenceWidth[3];
    uint32_t referenceHeight[3];
    bool anamorphic; // stored and copied only

private:
    double aspectRatioOfFrame(double width, double height) const;
};

} // namespace Ek
