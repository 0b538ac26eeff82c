// Plain value types of the drawing vocabulary: colours, 2-D vectors, texture coordinates and vertices.
// Every value starts at 0, so no unset float is ever copied.
#pragma once

#include <QPointF>

#include "ek/ek_export.h"

namespace Ek {

struct EK_EXPORT Colour3 {
    Colour3() = default;
    Colour3(float r, float g, float b) : r(r), g(g), b(b) {}

    float r = 0, g = 0, b = 0;
};

struct EK_EXPORT Colour4 {
    Colour4() = default;
    Colour4(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
    Colour4(const Colour3& colour, float a) : r(colour.r), g(colour.g), b(colour.b), a(a) {}
    // A grey level for all three colour channels, then the alpha.
    Colour4(float grey, float a) : r(grey), g(grey), b(grey), a(a) {}

    float r = 0, g = 0, b = 0, a = 0;
};

class EK_EXPORT Vector2 {
public:
    Vector2() = default;
    Vector2(float x, float y) : m_x(x), m_y(y) {}
    explicit Vector2(const QPointF& point) : m_x(float(point.x())), m_y(float(point.y())) {}

    float x() const { return m_x; }
    float y() const { return m_y; }

private:
    float m_x = 0, m_y = 0;
};

struct EK_EXPORT Texcoord2 {
    float s = 0, t = 0;
};

// A position, then a texture coordinate and a colour that no constructor sets.
struct EK_EXPORT VertexInfo {
    VertexInfo(float x = 0, float y = 0) : position(x, y) {}
    explicit VertexInfo(const QPointF& point) : position(point) {}

    Vector2 position;
    Texcoord2 texcoord;
    Colour4 colour;
};
static_assert(sizeof(VertexInfo) == 8 * 4, "a vertex is eight 32-bit values");

} // namespace Ek
