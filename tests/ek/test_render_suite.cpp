// The drawing back end's meta-object: class name, cast and the virtual slot reached by name.
#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaObject>

#include "ek/render_suite.h"

namespace {

// A back end that draws nothing and counts resource releases.
class CountingSuite : public Ek::RenderSuite {
public:
    // `override` ties each empty body to a virtual of the base, so a changed signature there stops
    // the build instead of leaving an unrelated method here.
    void beginFrame() override {}
    void endFrame() override {}
    void setViewport(const QRect&) override {}
    void setOrthographicView(double, double, double, double) override {}
    void pushTransform() override {}
    void popTransform() override {}
    void translate(const Ek::Vector2&) override {}
    void scale(const Ek::Vector2&) override {}
    void rotate(float) override {}
    void setColour(const Ek::Colour4&) override {}
    void setLineWidth(float) override {}
    void setPointSize(float) override {}
    void drawPoint(const Ek::Vector2&) override {}
    void drawLine(const Ek::Vector2&, const Ek::Vector2&) override {}
    void drawPolyline(const QVector<Ek::VertexInfo>&, bool) override {}
    void drawTriangles(const QVector<Ek::VertexInfo>&) override {}
    void drawRectangle(const Ek::Vector2&, const Ek::Vector2&, bool) override {}
    void drawCircle(const Ek::Vector2&, float, bool) override {}
    void drawText(const Ek::Vector2&, const QString&) override {}
    void drawTexturedQuad(quint32, const QVector<Ek::VertexInfo>&) override {}
    void destroyResources() override { ++released; }
    int released = 0;
};

} // namespace

TEST(RenderSuite, MetaObject) {
    CountingSuite suite;
    // CountingSuite has no Q_OBJECT of its own, so the virtual metaObject() answers with its
    // base's class name.
    EXPECT_STREQ(suite.metaObject()->className(), "Ek::RenderSuite");
    EXPECT_EQ(suite.parent(), nullptr);
    QObject* object = &suite;
    EXPECT_EQ(qobject_cast<Ek::RenderSuite*>(object), &suite);
    EXPECT_EQ(suite.qt_metacast("Ek::RenderSuite"), &suite);
    EXPECT_EQ(suite.qt_metacast("Something::Else"), nullptr);
    // Lookup takes the full signature with parentheses and gives -1 when nothing matches.
    EXPECT_GE(Ek::RenderSuite::staticMetaObject.indexOfSlot("destroyResources()"), 0);
    // With no translator installed, tr() hands the source text back.
    EXPECT_EQ(Ek::RenderSuite::tr("Draw"), QString("Draw"));
}

TEST(RenderSuite, SlotByNameReachesTheOverride) {
    CountingSuite suite;
    // invokeMethod takes the bare name. The suite lives in the calling thread, so the default
    // connection runs the slot at once and the count is 1 by the next line.
    EXPECT_TRUE(QMetaObject::invokeMethod(&suite, "destroyResources"));
    EXPECT_EQ(suite.released, 1);
    const int index = Ek::RenderSuite::staticMetaObject.indexOfSlot("destroyResources()");
    // The index comes from the base's meta-object, yet the call is virtual, so CountingSuite's
    // override runs and the count goes from 1 to 2.
    EXPECT_TRUE(Ek::RenderSuite::staticMetaObject.method(index).invoke(&suite, Qt::DirectConnection));
    EXPECT_EQ(suite.released, 2);
}
