// An abstract drawing back end for the renderables' value types. The library carries no concrete one; a host
// that draws derives from it.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QVector>

#include "ek/ek_export.h"
#include "ek/render_values.h"

namespace Ek {

class EK_EXPORT RenderSuite : public QObject {
    Q_OBJECT
public:
    RenderSuite();
    ~RenderSuite() override;

    virtual void beginFrame() = 0;
    virtual void endFrame() = 0;
    virtual void setViewport(const QRect& area) = 0;
    virtual void setOrthographicView(double left, double right, double bottom, double top) = 0;
    virtual void pushTransform() = 0;
    virtual void popTransform() = 0;
    virtual void translate(const Vector2& offset) = 0;
    virtual void scale(const Vector2& factors) = 0;
    virtual void rotate(float degrees) = 0;
    virtual void setColour(const Colour4& colour) = 0;
    virtual void setLineWidth(float width) = 0;
    virtual void setPointSize(float size) = 0;
    virtual void drawPoint(const Vector2& at) = 0;
    virtual void drawLine(const Vector2& from, const Vector2& to) = 0;
    virtual void drawPolyline(const QVector<VertexInfo>& vertices, bool closed) = 0;
    virtual void drawTriangles(const QVector<VertexInfo>& vertices) = 0;
    virtual void drawRectangle(const Vector2& corner, const Vector2& oppositeCorner, bool filled) = 0;
    virtual void drawCircle(const Vector2& centre, float radius, bool filled) = 0;
    virtual void drawText(const Vector2& at, const QString& text) = 0;
    // Four corners, each with its texture coordinate.
    virtual void drawTexturedQuad(quint32 texture, const QVector<VertexInfo>& corners) = 0;

public slots:
    // Releases what the back end holds on the drawing system; nothing here.
    virtual void destroyResources();
};

} // namespace Ek
