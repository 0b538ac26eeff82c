// The drawing back end's base.
#include "ek/render_suite.h"

namespace Ek {

RenderSuite::RenderSuite() : QObject(nullptr) {}

RenderSuite::~RenderSuite() = default;

void RenderSuite::destroyResources() {}

} // namespace Ek
