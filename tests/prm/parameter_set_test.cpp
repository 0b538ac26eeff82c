// Parameter sets: name lines, prefixes, the search order, walks, and a set of every value type read back.
#include <gtest/gtest.h>

#include "notice_recorder.h"
#include "prm/numeric_parameter.h"
#include "prm/parameter_set.h"

namespace {

// Appends straight to the base class's lists, so a test can build a set from outside.
class TestSet : public Prm::ParameterSet {
public:
    explicit TestSet(const QString& name) : Prm::ParameterSet(name, nullptr) {}
    void addBasic(Prm::BasicParameter* basic) { m_BasicParameters.append(basic); }
    void addSubset(Prm::ParameterSet* subset) { m_Subsets.append(subset); }
};

// A basic parameter that remembers the lines it was given.
class Probe : public Prm::StaticParameter<int> {
public:
    // The log is borrowed and must outlive the probe; the test that uses it declares the log
    // before the set.
    Probe(const QString& name, QStringList* log) : Prm::StaticParameter<int>(name), _log(log) {}
    // Records the value instead of storing it, and value() stays 0, so the log shows which probe
    // took a line: "B3.value=7" leaves "B3=7".
    void setValue(const int& value) override { *_log << name() + "=" + QString::number(value); }
    int value() const override { return 0; }

private:
    QStringList* _log;
};

QString textOf(Prm::ParameterSet& set, const QString& prefix, bool withName)
{
    QString text;
    QTextStream stream(&text);
    EXPECT_TRUE(set.bStreamOut(stream, prefix, withName));
    return text;
}

TEST(ParameterSet, NameLinesAndPrefixes)
{
    TestSet lens("Lens Set");
    EXPECT_EQ(lens.scriptName(), QString("Lens_Set"));
    EXPECT_EQ(textOf(lens, "", true), QString("Lens_Set.name=\"Lens Set\"\n"));

    TestSet core("Core");
    unsigned int width = 1920;
    core.addBasic(new Prm::VirtualParameter<unsigned int>("FrameWidth", &width));
    Prm::Parameter<double> focal(false, "Focal", 25.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
    core.addParameter(&focal);
    // Null is accepted and leaves no trace in the text expected below.
    core.addParameter(nullptr);
    TestSet inner("Inner");
    unsigned int depth = 3;
    inner.addBasic(new Prm::VirtualParameter<unsigned int>("Depth", &depth));
    core.addSubset(&inner);
    const QString focalLines = "Core.Focal.value=25\nCore.Focal.hidden=0\nCore.Focal.keyframed=0\n"
                               "Core.Focal.before=Constant\nCore.Focal.after=Constant\n";
    // Contents have a fixed order, whatever order they were added in: name line, parameters, basic
    // parameters, subsets. FrameWidth was added before Focal yet is written after it.
    EXPECT_EQ(textOf(core, "", true), "Core.name=\"Core\"\n" + focalLines +
                                          "Core.FrameWidth.value=1920\nCore.Inner.name=\"Inner\"\n"
                                          "Core.Inner.Depth.value=3\n");
    // With the flag false, the set still puts "Core." before its own lines but not before those of
    // its subset, so Core.Inner.Depth becomes Inner.Depth.
    EXPECT_EQ(textOf(core, "", false), "Core.name=\"Core\"\n" + focalLines +
                                           "Core.FrameWidth.value=1920\nInner.name=\"Inner\"\nInner.Depth.value=3\n");

    // An empty name adds neither a name line nor a dot: the text starts at once with the caller's
    // prefix and the parameter.
    TestSet nameless("");
    nameless.addParameter(&focal);
    EXPECT_TRUE(textOf(nameless, "X.", true).startsWith("X.Focal.value=25\n"));
    EXPECT_FALSE(nameless.isEmpty());
    EXPECT_TRUE(core.isEmpty() == false);
    EXPECT_TRUE(inner.isEmpty()); // basic parameters do not count

    // Name lines: case-sensitive pattern, at least one character, nothing after the quote.
    const struct {
        const char* line;
        bool taken;
        // Display name expected after the line. The cases run in order on one set, so a refused
        // line must leave "Camera 1" from the first case; the last case shows that a name may hold
        // a quote inside.
        const char* name;
    } lines[] = {{"name=\"Camera 1\"", true, "Camera 1"}, {"Name=\"Other\"", false, "Camera 1"},
                 {"NAME=\"Other\"", false, "Camera 1"},   {"name=\"\"", false, "Camera 1"},
                 {"name=\"x\" y", false, "Camera 1"},     {"name=\"a\"b\"", true, "a\"b"}};
    for (const auto& c : lines) {
        EXPECT_EQ(lens.bStreamIn(c.line), c.taken) << c.line;
        EXPECT_EQ(lens.displayName(), QString(c.name)) << c.line;
    }
    // Reading a name line changes the display name alone; the prefix for this set's lines stays
    // Lens_Set.
    EXPECT_EQ(lens.scriptName(), QString("Lens_Set"));
}

TEST(ParameterSet, SearchStartsWhereTheLastLineWasTaken)
{
    QStringList log;
    TestSet set("S");
    for (int i = 0; i < 5; ++i)
        set.addBasic(new Probe(QString("B%1").arg(i), &log));
    Prm::Parameter<double> p0(false, "B3x"), p1(false, "P1");
    set.addParameter(&p0);
    set.addParameter(&p1);
    EXPECT_TRUE(set.bStreamIn("B3.value=7"));
    // The last line was taken at index 3 and B1 stands before it, so the search has to wrap round
    // to find it.
    EXPECT_TRUE(set.bStreamIn("B1.value=1"));
    EXPECT_EQ(log, (QStringList{"B3=7", "B1=1"}));
    // After basic parameter 1 took a line, a line for a name no basic parameter has goes on to the
    // parameters, starting at index 1 mod 2.
    EXPECT_TRUE(set.bStreamIn("B3x.value=4"));
    // p0 stands at index 0 and the search begins at 1, so it wraps here too. The basic parameter
    // B3 does not claim "B3x.value", since the dot after the name must match as well.
    EXPECT_EQ(p0.staticValue(), 4.0);
    // A basic parameter whose name begins the line refuses the rest: false at once.
    EXPECT_FALSE(set.bStreamIn("B2.foo=1"));
    EXPECT_FALSE(set.bStreamIn("Nobody.value=1"));

    // A subset whose prefix matches ends the search with its own answer.
    TestSet parent("Parent");
    TestSet child("Child");
    Prm::Parameter<double> c(false, "C");
    child.addParameter(&c);
    parent.addSubset(&child);
    EXPECT_TRUE(parent.bStreamIn("Child.C.value=2"));
    EXPECT_EQ(c.staticValue(), 2.0);
    EXPECT_FALSE(parent.bStreamIn("Child.D.value=2"));
    EXPECT_TRUE(parent.bStreamIn("Child.name=\"Kid\""));
    EXPECT_EQ(child.displayName(), QString("Kid"));
}

TEST(ParameterSet, WalksAndObservers)
{
    TestSet top("Top"), a("A"), a1("A1"), b("B");
    Prm::Parameter<double> pt(false, "pt"), pa(false, "pa"), pa1(false, "pa1"), pb(false, "pb");
    top.addParameter(&pt);
    a.addParameter(&pa);
    a1.addParameter(&pa1);
    b.addParameter(&pb);
    a.addSubset(&a1);
    top.addSubset(&a);
    top.addSubset(&b);

    QStringList sets;
    top.forEachSubset([&sets](Prm::ParameterSet* s) { sets << s->scriptName(); }, false);
    // Depth first: A1 comes right after its parent A and before B. The flag true adds the starting
    // set itself, in front.
    EXPECT_EQ(sets, (QStringList{"A", "A1", "B"}));
    sets.clear();
    top.forEachSubset([&sets](Prm::ParameterSet* s) { sets << s->scriptName(); }, true);
    EXPECT_EQ(sets, (QStringList{"Top", "A", "A1", "B"}));

    QStringList parameters;
    top.forEachParameter([&parameters](Prm::ParameterWithoutType* p) { parameters << p->scriptName(); }, false);
    // With false the walk stays with the set's own parameters; with true a set gives its own
    // before those of its subsets.
    EXPECT_EQ(parameters, (QStringList{"pt"}));
    parameters.clear();
    top.forEachParameter([&parameters](Prm::ParameterWithoutType* p) { parameters << p->scriptName(); }, true);
    EXPECT_EQ(parameters, (QStringList{"pt", "pa", "pa1", "pb"}));
    EXPECT_THROW(top.forEachParameter(boost::function<void(Prm::ParameterWithoutType*)>(), false),
                 boost::bad_function_call);

    NoticeRecorder recorder;
    // True attaches the observer to nested parameters too, which is why the change of pa1, two
    // levels down, is counted.
    top.attachObserver(&recorder, SLOT(onChanged(Prm::ParameterChange&)), true);
    pa1.setValue(1.0, 0.0f);
    pt.setValue(1.0, 0.0f);
    EXPECT_EQ(recorder.take().size(), 2);
    // False detaches from top's own parameters alone, so pt falls silent and pa1 still reports:
    // one notice. take() gives what came since the last take, so the earlier two are not in it.
    top.detachObserver(&recorder, false);
    pt.setValue(2.0, 0.0f);
    pa1.setValue(2.0, 0.0f);
    EXPECT_EQ(recorder.take().size(), 1);
}

// A set with a parameter of every value type and a nested set writes, reads back and writes the same text.
TEST(ParameterSet, EveryValueTypeRoundTrips)
{
    // The sets hold addresses of the members beside them, so a Members object must not be copied
    // or moved: the copy's sets would still point into the first one.
    struct Members {
        Prm::NumericParameter<double> d{true, "Distance", 1.5, 3, 2, -10.0, 10.0};
        Prm::NumericParameter<float> f{false, "Focal", 0.25f, 2, 1, 0.0f, 1.0f};
        Prm::NumericParameter<unsigned int> u{true, "Count", 7u, 1, 1, 0u, 100u};
        Prm::Parameter<bool> b{false, "Flag", true, Prm::INTERPOLATION_CONSTANT, Prm::EXTRAPOLATION_CONSTANT};
        Prm::Parameter<Vek_CameraType> c{true, "Camera Type", Vek_CameraType(2), Prm::INTERPOLATION_CONSTANT,
                                         Prm::EXTRAPOLATION_CONSTANT};
        Prm::Parameter<_DISTORTION_ALGORITHM> a{false, "Algorithm", _DISTORTION_ALGORITHM(1),
                                                Prm::INTERPOLATION_CONSTANT, Prm::EXTRAPOLATION_CONSTANT};
        TestSet outer{"Lens Set"};
        TestSet inner{"Inner"};
        unsigned int width = 0;
        Members()
        {
            outer.addParameter(&d);
            outer.addParameter(&f);
            outer.addParameter(&u);
            inner.addParameter(&b);
            inner.addParameter(&c);
            inner.addParameter(&a);
            outer.addBasic(new Prm::VirtualParameter<unsigned int>("Width", &width));
            outer.addSubset(&inner);
        }
    };
    Members written;
    // d, u and c are keyframed and get keys at the given times; f, b and a are not, so their calls
    // change the static value.
    written.d.setValue(-2.5, 0.0f);
    written.d.setValue(3.25, 4.0f);
    written.u.setValue(42u, 1.0f);
    written.c.setValue(Vek_CameraType(5), 2.0f);
    written.f.setValue(0.75f, 0.0f);
    written.b.setValue(false, 0.0f);
    written.a.setValue(_DISTORTION_ALGORITHM(2), 0.0f);
    written.width = 1920;
    written.inner.setDisplayName("Inner Values");
    const QString text = textOf(written.outer, "", true);

    Members read;
    const QString prefix = "Lens_Set.";
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        ASSERT_TRUE(line.startsWith(prefix));
        // The set expects lines relative to itself, so the outer prefix is cut, while "Inner."
        // stays on to lead a line to the subset.
        EXPECT_TRUE(read.outer.bStreamIn(line.mid(prefix.size()))) << line.toStdString();
    }
    EXPECT_EQ(textOf(read.outer, "", true), text);
    EXPECT_EQ(read.width, 1920u);
}

} // namespace
