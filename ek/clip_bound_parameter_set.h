// A parameter set whose parameters may refer to clips by id, with the hook that forgets a clip that goes away.
#pragma once

#include <QString>

#include <cstdint>

#include "ek/ek_export.h"
#include "prm/parameter.h"
#include "prm/parameter_set.h"

namespace Ek {

class EK_EXPORT ClipBoundParameterSet : public Prm::ParameterSet {
public:
    ClipBoundParameterSet(const QString& name, Prm::ParameterTree* tree);
    ClipBoundParameterSet(const ClipBoundParameterSet& other) = default;
    ClipBoundParameterSet& operator=(const ClipBoundParameterSet& other) = default;
    ~ClipBoundParameterSet() override;

    // Both do nothing here.
    virtual void rescale(float x, float y);
    virtual void removeReferencesToClip(uint32_t clipId);

protected:
    // When `clipId` is 0 (every clip) or the parameter's static value, puts the default back into the static
    // value (no command, no key) and announces PARAMETER_CHANGED_VALUE; a value already at its default stays
    // silent.
    static void forgetClip(Prm::Parameter<unsigned int>& parameter, uint32_t clipId);
};

} // namespace Ek
