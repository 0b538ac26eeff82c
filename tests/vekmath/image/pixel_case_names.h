// Names and printed forms of the image cases, so that each parameterised case is named by what it holds or
// converts rather than by its bytes.
#pragma once

#include <ostream>
#include <string>

#include "pixel_test_support.h"
#include "support/pixel_kind_names.h"

// An image pair's table entry, printed by the pair it stands for.
inline void PrintTo(const Vek_ImagePairOps* ops, std::ostream* os) {
    *os << test_names::kind_name(ops->format, ops->type);
}

namespace pixel_test {

// grey_u8
inline std::string case_name(const Vek_ImagePairOps* ops) { return test_names::kind_name(ops->format, ops->type); }

// rgb_u8_255_0_0_into_yuvx444_u8; packed words are marked as such.
inline std::string case_name(const ValueCase& c) {
    using namespace test_names;
    return kind_name(c.source_format, c.source_type) + (c.packed_in ? "_words_" : "_") + values_name(c.in) +
           "_into_" + kind_name(c.destination_format, c.destination_type) + (c.packed_out ? "_words" : "");
}

// grey_s32_into_grey_s32: a pair is refused once.
inline std::string case_name(const Refused& c) {
    using namespace test_names;
    return kind_name(c.source_format, c.source_type) + "_into_" + kind_name(c.destination_format, c.destination_type);
}

struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return case_name(info.param);
    }
};

inline void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << test_names::kind_name(c.source_format, c.source_type) << " (" << test_names::values_text(c.in)
        << ") into " << test_names::kind_name(c.destination_format, c.destination_type) << " ("
        << test_names::values_text(c.out) << ")";
}

inline void PrintTo(const Refused& c, std::ostream* os) { *os << case_name(c) << " refused by " << c.routine; }

} // namespace pixel_test
