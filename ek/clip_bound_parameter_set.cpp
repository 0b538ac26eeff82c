// Clip-bound parameter sets: forgetting a clip's id.
#include "ek/clip_bound_parameter_set.h"

namespace Ek {

namespace {
// The parameter's own way of writing its static value and announcing it, reached through a derived class as
// protected members may be.
struct StaticValueWriter : Prm::Parameter<unsigned int> {
    static constexpr auto restore = &StaticValueWriter::restoreStaticValue;
};
} // namespace

ClipBoundParameterSet::ClipBoundParameterSet(const QString& name, Prm::ParameterTree* tree)
    : Prm::ParameterSet(name, tree) {}

ClipBoundParameterSet::~ClipBoundParameterSet() = default;

void ClipBoundParameterSet::rescale(float, float) {}

void ClipBoundParameterSet::removeReferencesToClip(uint32_t) {}

void ClipBoundParameterSet::forgetClip(Prm::Parameter<unsigned int>& parameter, uint32_t clipId) {
    if (clipId != 0 && clipId != parameter.staticValue()) return;
    const unsigned int defaultValue = parameter.defaultValue();
    if (defaultValue == parameter.staticValue()) return;
    (parameter.*StaticValueWriter::restore)(defaultValue);
}

} // namespace Ek
