// Film backs and the aspect ratios they give.
#include "ek/film_type.h"

namespace Ek {

// Not valid until it has a film back: isValid is false, and the film back ratio would be 0 / 0.
FilmType::FilmType()
    : filmBackWidth(0), filmBackHeight(0), referenceWidth{0, 0, 0}, referenceHeight{0, 0, 0}, anamorphic(false) {}

FilmType::FilmType(const QString& name, double filmBackWidth, double filmBackHeight, int32_t referenceWidth1,
                   int32_t referenceWidth2, int32_t referenceWidth3, int32_t referenceHeight1,
                   int32_t referenceHeight2, int32_t referenceHeight3, bool anamorphic)
    : name(name), filmBackWidth(filmBackWidth), filmBackHeight(filmBackHeight),
      referenceWidth{uint32_t(referenceWidth1), uint32_t(referenceWidth2), uint32_t(referenceWidth3)},
      referenceHeight{uint32_t(referenceHeight1), uint32_t(referenceHeight2), uint32_t(referenceHeight3)},
      anamorphic(anamorphic) {}

// The name has to match the literal in isCustom.
FilmType::FilmType(double filmBackWidth, double filmBackHeight)
    : name(QStringLiteral("Custom")), filmBackWidth(filmBackWidth), filmBackHeight(filmBackHeight),
      referenceWidth{0, 0, 0}, referenceHeight{0, 0, 0}, anamorphic(false) {}

// Check isValid first, since a zero height is not caught here.
double FilmType::getFilmBackAspectRatio() const { return filmBackWidth / filmBackHeight; }

double FilmType::aspectRatioOfFrame(double width, double height) const {
    // Film back ratio divided by frame ratio: a 36 x 24 back gives 1.5, so a 3000 x 2000 frame
    // yields 1 and a 1500 x 2000 frame yields 2.
    return getFilmBackAspectRatio() * height / width;
}

double FilmType::pixelAspectRatio(const QSize& frameSize) const {
    return aspectRatioOfFrame(frameSize.width(), frameSize.height());
}

double FilmType::pixelAspectRatio(const QSize& frameSize, bool doubled) const {
    const double ratio = pixelAspectRatio(frameSize);
    return doubled ? 2.0 * ratio : ratio;
}

double FilmType::defPixelAspectRatio() const {
    // Without a first reference size the result is 0, which also avoids a division by zero.
    if (referenceWidth[0] == 0 || referenceHeight[0] == 0) return 0;
    return aspectRatioOfFrame(referenceWidth[0], referenceHeight[0]);
}

bool FilmType::isValid() const { return filmBackWidth != 0 && filmBackHeight != 0; }

// Goes by the exact name, whichever constructor was used.
bool FilmType::isCustom() const { return name == QLatin1String("Custom"); }

QSize FilmType::uiSize(uint64_t index) const {
    // An index past the three sizes gives the same 0 x 0 as an unset reference size.
    if (index >= 3) return QSize(0, 0);
    return QSize(int(referenceWidth[index]), int(referenceHeight[index]));
}

} // namespace Ek
