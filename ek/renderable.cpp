// Renderables: the composite and the non-virtual helpers.
#include "ek/renderable.h"

namespace Ek {

// Drawing is left to the subclasses: a float vertex reaches them as a double point through
// addPoint, and a composite passes render() on to its children in the order they were added.
Renderable::~Renderable() = default;

void NullRenderable::render() const {}

VertexGeometry::~VertexGeometry() = default;

void VertexGeometry::addVertex(float x, float y) { addPoint(QPointF(double(x), double(y))); }

CompositeRenderable::~CompositeRenderable() = default;

void CompositeRenderable::add(const boost::shared_ptr<Renderable>& child) {
    if (child) m_children.append(child);
}

void CompositeRenderable::render() const {
    for (const boost::shared_ptr<Renderable>& child : m_children) child->render();
}

} // namespace Ek
