// Film backs: aspect ratios in the specified order of operations, reference sizes, validity and the
// unguarded divisions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ek/film_type.h"

using Ek::FilmType;

TEST(FilmType, PixelAspectRatio) {
    // Expected values from Python floats: ((width / height) * frame height) / frame width. The last three
    // differ in the last bit from every other order of the same operations.
    struct Case {
        double backWidth, backHeight;
        int frameWidth, frameHeight;
        double expected;
    };
    const Case cases[] = {
        {36, 24, 1920, 1080, 0.84375},
        {21.801, 26.772, 4034, 2088, 0.4214928375504758},
        {25.56, 20.35, 3590, 559, 0.19557520549164004},
        {20.382, 19.847, 2812, 3853, 1.4071345293629984},
    };
    for (const Case& c : cases) {
        const FilmType film(c.backWidth, c.backHeight);
        const QSize frame(c.frameWidth, c.frameHeight);
        EXPECT_EQ(film.pixelAspectRatio(frame), c.expected);
        EXPECT_EQ(film.pixelAspectRatio(frame, false), c.expected);
        EXPECT_EQ(film.pixelAspectRatio(frame, true), 2 * c.expected);
    }
    EXPECT_EQ(FilmType(36, 24).getFilmBackAspectRatio(), 1.5);
}

TEST(FilmType, ReferenceSizes) {
    const FilmType film("Academy", 36, 24, 1920, 2048, 4096, 1080, 1556, -1, true);
    EXPECT_EQ(film.defPixelAspectRatio(), 0.84375);
    EXPECT_EQ(film.uiSize(0), QSize(1920, 1080));
    EXPECT_EQ(film.uiSize(1), QSize(2048, 1556));
    EXPECT_EQ(film.referenceHeight[2], 4294967295u);
    EXPECT_EQ(film.uiSize(3), QSize(0, 0));
    EXPECT_EQ(film.uiSize(uint64_t(1) << 32), QSize(0, 0));
    EXPECT_TRUE(film.anamorphic);

    // Reference size 1 is read as unsigned: a wrapped width gives a tiny positive ratio, not a negative one.
    EXPECT_EQ(FilmType("", 36, 24, -1, 0, 0, 1080, 0, 0, false).defPixelAspectRatio(), 1.5 * 1080 / 4294967295.0);
    EXPECT_EQ(FilmType("", 36, 24, 0, 0, 0, 1080, 0, 0, false).defPixelAspectRatio(), 0);
    EXPECT_EQ(FilmType("", 36, 24, 1920, 0, 0, 0, 0, 0, false).defPixelAspectRatio(), 0);
}

TEST(FilmType, CustomAndValid) {
    const FilmType custom(36, 24);
    EXPECT_TRUE(custom.isCustom());
    EXPECT_TRUE(custom.isValid());
    EXPECT_EQ(custom.uiSize(0), QSize(0, 0));
    EXPECT_FALSE(custom.anamorphic);

    const FilmType none;
    EXPECT_FALSE(none.isCustom());
    EXPECT_FALSE(none.isValid());
    EXPECT_TRUE(none.name.isEmpty());

    EXPECT_FALSE(FilmType("custom", 36, 24, 0, 0, 0, 0, 0, 0, false).isCustom());
    EXPECT_FALSE(FilmType(36, 0).isValid());
    EXPECT_FALSE(FilmType(0, 24).isValid());

    // Copies are independent values.
    FilmType copy = custom;
    copy.name = "Other";
    copy.referenceWidth[0] = 7;
    EXPECT_TRUE(custom.isCustom());
    EXPECT_EQ(custom.referenceWidth[0], 0u);
}

TEST(FilmType, ZeroDivisorsGiveInfinityOrNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(FilmType(36, 0).getFilmBackAspectRatio(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(FilmType(36, 24).pixelAspectRatio(QSize(0, 1080)), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(FilmType(0, 0).getFilmBackAspectRatio()));
    EXPECT_TRUE(std::isnan(FilmType(36, 24).pixelAspectRatio(QSize(0, 0))));
    EXPECT_TRUE(FilmType(nan, 24).isValid());
    EXPECT_TRUE(FilmType(36, nan).isValid());
}
