// Anything that can be drawn: the interface, a drawable that draws nothing, an abstract vertex geometry and a
// composite that draws its children in order. The drawing itself is left to a host.
#pragma once

#include <QList>
#include <QPointF>

#include <boost/shared_ptr.hpp>

#include "ek/ek_export.h"

namespace Ek {

class EK_EXPORT Renderable {
public:
    Renderable() = default;
    Renderable(const Renderable&) = default;
    Renderable& operator=(const Renderable&) = default;
    virtual void render() const = 0;
    virtual ~Renderable();
};

class EK_EXPORT NullRenderable : public Renderable {
public:
    void render() const override;
};

// Collects points and draws them as a host sees fit.
class EK_EXPORT VertexGeometry : public Renderable {
public:
    void render() const override = 0;
    ~VertexGeometry() override;
    // Drops every point collected so far.
    virtual void clear() = 0;
    virtual void addPoint(const QPointF& point) = 0;

    // Widens the coordinates to double and hands them to addPoint.
    void addVertex(float x, float y);
};

// Copies share the children: no child is copied, and a child lives while any composite holds it.
class EK_EXPORT CompositeRenderable : public Renderable {
public:
    void render() const override;
    ~CompositeRenderable() override;

    // An empty pointer adds nothing, so render() never calls through one.
    void add(const boost::shared_ptr<Renderable>& child);

private:
    QList<boost::shared_ptr<Renderable>> m_children;
};

} // namespace Ek
