// Renderables: the composite's order, sharing and empty children; the vertex helper; the value types' starts.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ek/render_values.h"
#include "ek/renderable.h"

namespace {

// Appends to a log it does not own, so the string must outlive any Named that may still render.
struct Named : Ek::Renderable {
    Named(std::string name, std::string* log) : name(std::move(name)), log(log) {}
    void render() const override { *log += name; }
    std::string name;
    std::string* log;
};

// Keeps the points as addPoint receives them, in double, so a test can see what addVertex passed
// on.
struct PointList : Ek::VertexGeometry {
    void render() const override {}
    void clear() override { points.clear(); }
    void addPoint(const QPointF& point) override { points.push_back(point); }
    std::vector<QPointF> points;
};

// Builds a T in storage filled with non-zero bytes and tells whether every byte came out zero.
template <class T, class... Args> bool startsZeroed(Args... args) {
    alignas(T) unsigned char storage[sizeof(T)];
    // A member the constructor leaves unset keeps 0xAB and fails the check, rather than passing on
    // memory that happened to be zero.
    std::memset(storage, 0xAB, sizeof storage);
    // No destructor is run for this object, so T must own nothing that needs releasing.
    new (storage) T(args...);
    // Padding bytes are checked too, so a T with padding could fail even with all its members
    // zero.
    for (unsigned char byte : storage)
        if (byte != 0) return false;
    return true;
}

} // namespace

TEST(CompositeRenderable, RendersChildrenInOrder) {
    std::string log;
    const auto a = boost::make_shared<Named>("A", &log);
    const auto b = boost::make_shared<Named>("B", &log);

    Ek::CompositeRenderable composite;
    composite.render();
    EXPECT_EQ(log, "");

    composite.add(a);
    composite.add(boost::shared_ptr<Ek::Renderable>());
    composite.add(b);
    // The same child added twice renders twice, hence the second A in ABA; the empty pointer
    // before it adds nothing.
    composite.add(a);
    composite.add(boost::make_shared<Ek::NullRenderable>());
    composite.render();
    EXPECT_EQ(log, "ABA");
}

TEST(CompositeRenderable, CopiesShareChildrenButNotLaterAdds) {
    std::string log;
    boost::weak_ptr<Ek::Renderable> watch;
    {
        Ek::CompositeRenderable source;
        {
            // The local pointer ends with this block, leaving the composites as the child's only
            // owners.
            const auto a = boost::make_shared<Named>("A", &log);
            watch = a;
            source.add(a);
        }
        Ek::CompositeRenderable copy(source);
        Ek::CompositeRenderable assigned;
        assigned = source;
        copy.add(boost::make_shared<Named>("C", &log));
        assigned.add(boost::make_shared<Named>("D", &log));
        source.add(boost::make_shared<Named>("S", &log));

        source.render();
        copy.render();
        assigned.render();
        // Each list begins with the shared A, then its own addition: AS, AC, AD.
        EXPECT_EQ(log, "ASACAD");
        // One owner for each composite; cloning the child would leave 1 here.
        EXPECT_EQ(watch.use_count(), 3);
    }
    EXPECT_TRUE(watch.expired());
}

TEST(VertexGeometry, AddVertexWidensToDouble) {
    PointList geometry;
    geometry.addVertex(0.1f, -3.5f);
    ASSERT_EQ(geometry.points.size(), 1u);
    // 0.1f is not exactly 0.1, so the widened float is the expected value; -3.5 is exact in both
    // types.
    EXPECT_EQ(geometry.points[0].x(), double(0.1f));
    EXPECT_EQ(geometry.points[0].y(), -3.5);
}

TEST(RenderValues, Constructors) {
    const Ek::Colour4 grey(0.5f, 1.0f);
    EXPECT_EQ(grey.r, 0.5f);
    EXPECT_EQ(grey.g, 0.5f);
    EXPECT_EQ(grey.b, 0.5f);
    EXPECT_EQ(grey.a, 1.0f);

    const Ek::Colour4 fromColour3(Ek::Colour3(0.1f, 0.2f, 0.3f), 0.4f);
    EXPECT_EQ(fromColour3.r, 0.1f);
    EXPECT_EQ(fromColour3.b, 0.3f);
    EXPECT_EQ(fromColour3.a, 0.4f);

    const Ek::Vector2 narrowed(QPointF(0.1, 1e300));
    EXPECT_EQ(narrowed.x(), 0.1f);
    // 1e300 is beyond float's range, so the expected value goes through the same conversion.
    EXPECT_EQ(narrowed.y(), float(1e300));

    const Ek::VertexInfo vertex(QPointF(2.5, -1.25));
    EXPECT_EQ(vertex.position.x(), 2.5f);
    EXPECT_EQ(vertex.position.y(), -1.25f);
    EXPECT_EQ(vertex.colour.a, 0.0f);
}

TEST(RenderValues, EveryValueStartsAtZero) {
    EXPECT_TRUE(startsZeroed<Ek::Colour3>());
    EXPECT_TRUE(startsZeroed<Ek::Colour4>());
    EXPECT_TRUE(startsZeroed<Ek::Vector2>());
    EXPECT_TRUE(startsZeroed<Ek::Texcoord2>());
    EXPECT_TRUE(startsZeroed<Ek::VertexInfo>());
    // Takes the two-argument constructor; both arguments are zero, so a non-zero byte would come
    // from something they do not set.
    EXPECT_TRUE(startsZeroed<Ek::VertexInfo>(0.0f, 0.0f));
}
