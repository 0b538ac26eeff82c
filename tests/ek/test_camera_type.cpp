// Camera types: lookup by id and by model, the refusals with their warnings, and the registry's first use.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ek/camera_type.h"
#include "qt_messages.h"

using Ek::CameraType;

namespace {

struct TypeRow {
    const CameraType& (*accessor)();
    int32_t id;
    const char* name;
    Vek_CameraType model;
};

// Holds the accessors' addresses and calls none of them. The table is built before main, and the
// first-use tests need camera types that nothing has touched.
const TypeRow kTypes[] = {
    {&CameraType::LINEAR, 0, "No distortion", VEK_CAMERA_LINEAR},
    {&CameraType::ONE_PARAMETER, 1, "1-Parameter", VEK_CAMERA_RADIAL_DISTORTION_1},
    {&CameraType::TWO_PARAMETER, 2, "2-Parameter", VEK_CAMERA_RADIAL_DISTORTION_2},
    {&CameraType::ONE_PARAMETER_INV, 3, "1-Parameter Inv", VEK_CAMERA_RADIAL_DISTORTION_1_INV},
    {&CameraType::ANAMORPHIC, 4, "Anamorphic", VEK_CAMERA_XY_DISTORTION_4},
    {&CameraType::DISTORTION_MAP, 5, "Distortion Map", VEK_CAMERA_ST_MAP},
};

const QStringList kNames = {"No distortion", "1-Parameter",  "2-Parameter",
                            "1-Parameter Inv", "Anamorphic", "Distortion Map"};

} // namespace

TEST(CameraType, FoundByIdAndByModel) {
    ek_test::CapturedWarnings warnings;
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.name);
        const CameraType& own = row.accessor();
        EXPECT_EQ(&own, &row.accessor());
        EXPECT_EQ(own.numericId(), row.id);
        EXPECT_EQ(own.name(), QString(row.name));
        EXPECT_EQ(own.vekCameraType(), row.model);

        // The type found by id is compared with the accessor's by its fields, while fromId and
        // fromVekmath must agree on one and the same object.
        const CameraType& byId = CameraType::fromId(row.id);
        EXPECT_EQ(byId.numericId(), row.id);
        EXPECT_EQ(byId.name(), QString(row.name));
        EXPECT_EQ(byId.vekCameraType(), row.model);
        EXPECT_EQ(&CameraType::fromVekmath(row.model), &byId);
    }
    EXPECT_EQ(CameraType::ALL_NAMES(), kNames);
    EXPECT_TRUE(warnings.texts.isEmpty());
}

TEST(CameraType, UnknownIdOrModelWarnsOnceAndGivesLinear) {
    struct Case {
        const CameraType& (*lookup)();
        const char* warning;
    };
    // The lambdas delay each lookup until warnings are being captured. Their written return type
    // matters: without it they would return a copy, not the reference whose address is compared.
    // -1 and 6 lie just outside the ids 0 to 5. Model 3 is refused although id 3 exists, since ids
    // and models are numbered separately.
    const Case cases[] = {
        {[]() -> const CameraType& { return CameraType::fromId(-1); }, "CameraType::fromId(): invalid id -1"},
        {[]() -> const CameraType& { return CameraType::fromId(6); }, "CameraType::fromId(): invalid id 6"},
        {[]() -> const CameraType& { return CameraType::fromVekmath(VEK_CAMERA_RADIAL_DISTORTION_3); },
         "CameraType::fromVekmath(): no camera type found for Vekmathtype 3"},
        {[]() -> const CameraType& { return CameraType::fromVekmath(Vek_CameraType(-7)); },
         "CameraType::fromVekmath(): no camera type found for Vekmathtype -7"},
    };
    for (const Case& c : cases) {
        ek_test::CapturedWarnings warnings;
        EXPECT_EQ(&c.lookup(), &CameraType::LINEAR());
        EXPECT_EQ(warnings.texts, QStringList{c.warning});
    }
}

// Both tests below need a process in which nothing has touched the camera types yet.
TEST(CameraTypeFirstUse, AllNamesAsTheVeryFirstCall) {
    // In this style the child process starts the test program anew and runs only this test, so
    // earlier tests cannot have filled the registry.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(CameraType::ALL_NAMES() == kNames ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(CameraTypeFirstUse, EightThreadsAtOnceShareOneRegistry) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr int kThreads = 8;
            std::atomic<int> waiting{kThreads};
            std::vector<const CameraType*> seen(kThreads * 6, nullptr);
            std::vector<QStringList> names(kThreads);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    // Each thread counts itself down and spins until the last one has arrived, so
                    // that the eight enter ALL_NAMES() as nearly together as possible.
                    for (--waiting; waiting.load() > 0;) {
                    }
                    names[t] = CameraType::ALL_NAMES();
                    // Each thread writes only its own six slots, thread 2 for example 12 to 17, so
                    // no lock is needed.
                    for (int id = 0; id < 6; ++id) seen[t * 6 + id] = &CameraType::fromId(id);
                });
            for (std::thread& thread : threads) thread.join();
            bool same = true;
            for (int t = 0; t < kThreads; ++t) {
                // The addresses seen by thread 0 are the reference. A second registry would show
                // as a different address even if its names were equal.
                same = same && names[t] == kNames;
                for (int id = 0; id < 6; ++id) same = same && seen[t * 6 + id] == seen[id];
            }
            std::exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
