// The effect-host interface: records that a C host and the C++ effect fill alike, and the global set-up values.
#include <gtest/gtest.h>

#include <type_traits>

#include "host/effect_host.h"

// Declared by hand to match the definition compiled as C. The test lets that function fill two
// records, then reads them back from C++, so a differing size, field offset or constant shows up
// as a failed expectation.
extern "C" int effect_host_filled_in_c(EH_OutData* out_data, EH_ParamDef* def);

namespace {

// Standard layout lets C and C++ agree on member offsets; trivial copying allows the records to be
// cleared and copied as bytes.
template <class T> constexpr bool plainRecord() {
    return std::is_standard_layout<T>::value && std::is_trivially_copyable<T>::value;
}
static_assert(plainRecord<EH_InData>() && plainRecord<EH_OutData>() && plainRecord<EH_ParamDef>() &&
                  plainRecord<EH_World>() && plainRecord<EH_PreRenderExtra>() && plainRecord<EH_RenderExtra>() &&
                  plainRecord<EH_BasicSuite>() && plainRecord<EH_HandleSuite2>(),
              "the interface records are plain data");

} // namespace

TEST(EffectHost, RecordsAgreeBetweenCAndCxx) {
    EH_OutData out;
    EH_ParamDef def;
    EXPECT_EQ(effect_host_filled_in_c(&out, &def), int(sizeof(EH_ParamDef)));
    EXPECT_EQ(out.version, 0x80000u);
    EXPECT_EQ(out.out_flags, 0x2000000u);
    // Two flags joined by the C side: 0x1000 | 0x400.
    EXPECT_EQ(out.out_flags2, 0x1400u);
    EXPECT_EQ(def.u.popup.num_choices, 2);
    EXPECT_EQ(def.u.popup.default_value, 1);
    EXPECT_STREQ(def.u.popup.choices, "Footage size|Comp size");
    EXPECT_EQ(def.flags, 2u);
    EXPECT_EQ(def.ui_flags, 8u);
}
