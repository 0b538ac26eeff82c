// Keyframed parameters: values at any time, key editing, kinds, key queries, masters and the notices table.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "notice_recorder.h"
#include "prm/numeric_parameter.h"
#include "prm/parameter.h"

namespace {

using Prm::ParameterChange;
using DoubleParameter = Prm::Parameter<double>;

// A NaN compares false with every number, itself included, so it has no place in a list of keys
// ordered by time.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a keyframed parameter from pairs of time and value; note that setValue wants them the
// other way round. The static value 7 is chosen to differ from the key values used, so a test can
// tell which of the two was read. An empty list gives a keyframed parameter without keys.
std::unique_ptr<DoubleParameter> keyed(std::initializer_list<std::pair<float, double>> keys,
                                       Prm::Interpolation kind = Prm::INTERPOLATION_LINEAR)
{
    auto p = std::make_unique<DoubleParameter>(true, "P", 7.0, kind, Prm::EXTRAPOLATION_CONSTANT);
    for (const auto& key : keys)
        p->setValue(key.second, key.first);
    return p;
}

TEST(Parameter, ValueAtHoldsEachKeyUntilTheNext)
{
    // The plain parameter doesn't blend, even though its keys are of the linear kind: at 9.99 the
    // value is still 1 and it jumps to 3 exactly at 10. Before the first key, that key's value
    // holds.
    auto p = keyed({{0.0f, 1.0}, {10.0f, 3.0}});
    for (float t : {-5.0f, 0.0f, 9.99f})
        EXPECT_EQ(p->valueAt(t), 1.0) << t;
    for (float t : {10.0f, 20.0f})
        EXPECT_EQ(p->valueAt(t), 3.0) << t;

    DoubleParameter empty(true, "E", 4.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
    EXPECT_EQ(empty.valueAt(3.0f), 4.0);
    EXPECT_EQ(empty.keyCount(), 0u);
    // A new key takes the value the parameter has at that time, here the static 4.0 as there are
    // no keys yet, and its kind is the default one.
    EXPECT_EQ(empty.addKey(5.0f), 0);
    EXPECT_EQ(empty.keyValue(0), 4.0);
    EXPECT_EQ(empty.keyInterpolation(0), Prm::INTERPOLATION_LINEAR);

    // Many keys: the bisection finds exact keys and segments.
    DoubleParameter many(true, "M");
    for (int i = 0; i < 9; ++i)
        many.setValue(i * 10.0, float(i));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(many.valueAt(float(i)), i * 10.0);
    // Time 4.5 lies between the keys at 4 and 5, so the search must settle on the earlier one,
    // with 4 * 10 = 40.
    EXPECT_EQ(many.valueAt(4.5f), 40.0);
}

TEST(Parameter, InsertedKeysTakeTheirKindFromDifferentNeighbours)
{
    auto p = keyed({{0.0f, 1.0}, {10.0f, 3.0}});
    // The two neighbours and the default now have three different kinds, so the kind of a new key
    // shows where it came from.
    p->setKeyInterpolation(Prm::INTERPOLATION_CONSTANT, 0.0f);
    p->setKeyInterpolation(Prm::INTERPOLATION_BEZIER, 10.0f);
    EXPECT_EQ(p->setValue(2.0, 5.0f), 1);
    EXPECT_EQ(p->keyInterpolation(1), Prm::INTERPOLATION_BEZIER); // the following key's
    EXPECT_EQ(p->addKey(7.0f), 2);
    EXPECT_EQ(p->keyInterpolation(2), Prm::INTERPOLATION_BEZIER); // the preceding key's
    // The value is the one held from the key at 5, not a blend with the 3.0 at time 10.
    EXPECT_EQ(p->keyValue(2), 2.0);
    EXPECT_EQ(p->addKey(-1.0f), 0);
    EXPECT_EQ(p->keyInterpolation(0), Prm::INTERPOLATION_LINEAR); // before the first: the default
    EXPECT_EQ(p->addKey(7.0f), -1);

    // Appending replaces the previous last key's numbers, unless the reader is loading.
    DoubleParameter q(true, "Q", 0.0, Prm::INTERPOLATION_BEZIER, Prm::EXTRAPOLATION_CONSTANT);
    q.setValue(1.0, 0.0f);
    // Recognisable numbers are put on the last key. Appending a key at time 1 must zero them while
    // the Bezier kind stays.
    q.setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 1, 2, 3, 4}, 0);
    q.setValue(2.0, 1.0f);
    EXPECT_EQ(q.keyInterpolationData(0), (Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 0, 0, 0, 0}));
    q.setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 1, 2, 3, 4}, 1);
    // The same situation, but the key arrives as script text: the numbers 1 to 4 on the previous
    // key have to survive, or loading would overwrite handles that were read just before.
    q.streamInValue("keyframes.append( Key( 2, 3, Bezier ) )");
    EXPECT_EQ(q.keyInterpolationData(1), (Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 1, 2, 3, 4}));
}

TEST(Parameter, ChangeKeyInPlaceAcrossAndOntoANeighbour)
{
    auto p = keyed({{0.0f, 0.0}, {5.0f, 5.0}, {10.0f, 10.0}});
    NoticeRecorder recorder(p.get());
    // Time 7 is still between the neighbours at 0 and 10, so the key keeps index 1 and the notice
    // reports a changed time and value.
    EXPECT_EQ(p->changeKey(6.0, 5.0f, 7.0f), 1);
    EXPECT_EQ(recorder.take(), QVector<Notice>{notice(ParameterChange::KEYFRAME_CHANGED_TIME_VALUE, 1)});
    // Time 12 passes the key at 10, so the key changes its place. The notice is then a move, which
    // carries the old and the new index, 1 and 2, in its list and 0 as the affected index.
    EXPECT_EQ(p->changeKey(6.0, 7.0f, 12.0f), 2);
    EXPECT_EQ(recorder.take(), QVector<Notice>{notice(ParameterChange::KEYFRAME_MOVED, 0, {1, 2})});
    EXPECT_EQ(p->keyTime(2), 12.0f);
    // The move sent exactly one notice. Signals must not be left blocked after it, or later
    // changes would go unannounced.
    EXPECT_FALSE(p->signalsBlocked());
    EXPECT_EQ(p->changeKey(1.0, 12.0f, 10.0f), 2); // onto the neighbour's time: stays, two keys share it
    EXPECT_EQ(p->keyTime(1), 10.0f);
    EXPECT_EQ(p->keyTime(2), 10.0f);
    // There is no key at time 3 to move, so the call reports -1.
    EXPECT_EQ(p->changeKey(1.0, 3.0f, 4.0f), -1);
    EXPECT_EQ(p->keyInterpolation(2), Prm::INTERPOLATION_LINEAR);
}

TEST(Parameter, KeyQueries)
{
    auto p = keyed({{0.0f, 1.0}, {10.0f, 3.0}, {20.0f, 5.0}});
    struct Case {
        float time;
        float nearest;
    } cases[] = {{4.0f, 0.0f}, {5.0f, 10.0f}, {6.0f, 10.0f}, {-3.0f, 0.0f}, {25.0f, 20.0f}, {10.0f, 10.0f}};
    // At equal distance the later key wins: 5 is as far from 0 as from 10 and gives 10. Times
    // outside the keys give the first or the last one.
    for (const Case& c : cases) {
        float out = -1.0f;
        EXPECT_TRUE(p->nearestKeyTime(c.time, out));
        EXPECT_EQ(out, c.nearest) << c.time;
    }
    float out = -1.0f;
    int index = -1;
    // Time 14 is 4 away from the key at 10 and 6 away from the one at 20, so the answer is index
    // 1.
    EXPECT_TRUE(p->nearestKeyIndex(14.0f, index));
    EXPECT_EQ(index, 1);
    // Previous and next are strict: a key at the time asked for doesn't count, so from 10 the
    // previous key is 0, and from 0 there is none.
    EXPECT_TRUE(p->previousKeyTime(10.0f, out));
    EXPECT_EQ(out, 0.0f);
    EXPECT_FALSE(p->previousKeyTime(0.0f, out));
    EXPECT_TRUE(p->nextKeyTime(0.0f, out));
    EXPECT_EQ(out, 10.0f);
    EXPECT_TRUE(p->nextKeyTime(12.0f, out));
    EXPECT_EQ(out, 20.0f);
    // The marker value shows that a failed query leaves its output argument untouched.
    out = -1.0f;
    EXPECT_FALSE(p->nextKeyTime(20.0f, out));
    EXPECT_EQ(out, -1.0f);
    // An index out of range, negative or too large, gives a fallback and not an error, and the
    // fallbacks differ: keyValue returns the last key's 5.0, keyTime returns 0, keyInterpolation
    // says constant, while keyInterpolationData says linear.
    EXPECT_EQ(p->keyValue(7), 5.0);
    EXPECT_EQ(p->keyValue(-1), 5.0);
    EXPECT_EQ(p->keyTime(7), 0.0f);
    EXPECT_EQ(p->keyTime(-1), 0.0f);
    EXPECT_EQ(p->keyInterpolation(7), Prm::INTERPOLATION_CONSTANT);
    EXPECT_EQ(p->keyInterpolationData(7).kind, Prm::INTERPOLATION_LINEAR);
    EXPECT_TRUE(p->hasKeyAt(10.0f));
    // Key times are compared exactly. Near 10 neighbouring floats are about 0.00000095 apart, so
    // this literal is the very next float after 10 and already misses the key.
    EXPECT_FALSE(p->hasKeyAt(10.000001f));

    p->setKeyInterpolation(Prm::INTERPOLATION_BEZIER, 0.0f);
    p->setKeyInterpolation(Prm::INTERPOLATION_CONSTANT, 20.0f);
    // The kinds are now Bezier, linear and constant. A time takes the kind of the key that starts
    // its segment, so 5 gives Bezier; before the first key the first one's kind applies, and from
    // the last key on the last one's.
    EXPECT_EQ(p->interpolationAt(-5.0f), Prm::INTERPOLATION_BEZIER);
    EXPECT_EQ(p->interpolationAt(5.0f), Prm::INTERPOLATION_BEZIER);
    EXPECT_EQ(p->interpolationAt(20.0f), Prm::INTERPOLATION_CONSTANT);
    EXPECT_EQ(p->interpolationAt(30.0f), Prm::INTERPOLATION_CONSTANT);

    QVector<float> times;
    p->forEachKeyframeTime([&times](float t) { times.append(t); });
    EXPECT_EQ(times, (QVector<float>{0.0f, 10.0f, 20.0f}));
    // An empty boost::function throws when it is called, and the three keys make sure that it is
    // called.
    EXPECT_THROW(p->forEachKeyframeTime(boost::function<void(float)>()), boost::bad_function_call);

    // A static parameter: key operations do nothing and queries see no keys.
    DoubleParameter fixed(false, "F", 2.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_LINEAR);
    // Linear was passed to the constructor and is set again here, yet a static parameter still
    // answers constant.
    fixed.setExtrapolationBefore(Prm::EXTRAPOLATION_LINEAR);
    EXPECT_EQ(fixed.extrapolationBefore(), Prm::EXTRAPOLATION_CONSTANT);
    EXPECT_EQ(fixed.addKey(1.0f), -1);
    // The -1 says that no key was touched, not that the call failed: the value is stored and then
    // holds at any time, as the next check shows.
    EXPECT_EQ(fixed.setValue(3.0, 1.0f), -1);
    EXPECT_EQ(fixed.valueAt(100.0f), 3.0);
    EXPECT_FALSE(fixed.nearestKeyTime(1.0f, out));
    EXPECT_EQ(fixed.interpolationAt(1.0f), Prm::INTERPOLATION_CONSTANT);
    EXPECT_EQ(fixed.keyInterpolationData(0).kind, Prm::INTERPOLATION_CONSTANT);

    // The second constructor stores kind 0 everywhere.
    DoubleParameter zero(true, "");
    EXPECT_EQ(zero.extrapolationBefore(), 0);
    zero.setValue(1.0, 1.0f);
    EXPECT_EQ(zero.keyInterpolation(0), 0);
    DoubleParameter unset;
    EXPECT_EQ(unset.displayName(), QString("Not Set"));
    // The default constructor doesn't derive a script name from its display name "Not Set"; it
    // leaves it empty.
    EXPECT_TRUE(unset.scriptName().isEmpty());
    EXPECT_TRUE(unset.isKeyframed());
}

// Every notice-emitting operation, from one starting state each.
TEST(Parameter, NoticesTable)
{
    using Make = std::function<std::unique_ptr<DoubleParameter>()>;
    // Makers are used instead of shared parameters, so an operation in one row can't affect the
    // starting state of the next.
    const Make threeKeys = [] { return keyed({{0.0f, 0.0}, {5.0f, 5.0}, {10.0f, 10.0}}); };
    const Make staticOne = [] {
        return std::make_unique<DoubleParameter>(false, "S", 2.0, Prm::INTERPOLATION_LINEAR,
                                                 Prm::EXTRAPOLATION_CONSTANT);
    };
    const Make noKeys = [] { return keyed({}); };
    struct Row {
        const char* name;
        Make make;
        std::function<void(DoubleParameter&)> operation;
        QVector<Notice> expected;
    };
    // The largest unsigned number is what -1, the missing key index, becomes in a notice. A static
    // parameter's setValue sends it, whereas its reset sends 0.
    const unsigned all = unsigned(-1);
    const Row rows[] = {
        {"setValue static",
         staticOne,
         [](DoubleParameter& p) { p.setValue(1, 3); },
         {notice(ParameterChange::KEYFRAME_CHANGED_VALUE, all)}},
        {"setValue on a key",
         threeKeys,
         [](DoubleParameter& p) { p.setValue(1, 5); },
         {notice(ParameterChange::KEYFRAME_CHANGED_VALUE, 1)}},
        {"setValue new key",
         threeKeys,
         [](DoubleParameter& p) { p.setValue(1, 7); },
         {notice(ParameterChange::KEYFRAME_ADDED, 2), notice(ParameterChange::KEYFRAME_CHANGED_VALUE, 2)}},
        {"addKey", threeKeys, [](DoubleParameter& p) { p.addKey(7); }, {notice(ParameterChange::KEYFRAME_ADDED, 2)}},
        {"deleteKey",
         threeKeys,
         [](DoubleParameter& p) { p.deleteKey(5); },
         {notice(ParameterChange::KEYFRAME_REMOVED, 1)}},
        {"reset of a key",
         threeKeys,
         [](DoubleParameter& p) { p.reset(10); },
         {notice(ParameterChange::KEYFRAME_REMOVED, 2)}},
        {"reset between keys", threeKeys, [](DoubleParameter& p) { p.reset(3); }, {}},
        {"reset static",
         staticOne,
         [](DoubleParameter& p) { p.reset(3); },
         {notice(ParameterChange::PARAMETER_RESET, 0)}},
        {"reset without keys",
         noKeys,
         [](DoubleParameter& p) { p.reset(3); },
         {notice(ParameterChange::PARAMETER_RESET, 0)}},
        {"deleteAllKeys",
         threeKeys,
         [](DoubleParameter& p) { p.deleteAllKeys(); },
         {notice(ParameterChange::PARAMETER_CLEARED, 0)}},
        {"changeKey in place",
         threeKeys,
         [](DoubleParameter& p) { p.changeKey(1, 5, 6); },
         {notice(ParameterChange::KEYFRAME_CHANGED_TIME_VALUE, 1)}},
        {"changeKey across",
         threeKeys,
         [](DoubleParameter& p) { p.changeKey(1, 5, 12); },
         {notice(ParameterChange::KEYFRAME_MOVED, 0, {1, 2})}},
        {"setKeyInterpolation",
         threeKeys,
         [](DoubleParameter& p) { p.setKeyInterpolation(Prm::INTERPOLATION_BEZIER, 5); },
         {notice(ParameterChange::KEYFRAME_CHANGED_INTERPOLATION, 1)}},
        {"setInterpolationData",
         threeKeys,
         [](DoubleParameter& p) {
             // The target here is an index, the last argument 2, whereas setKeyInterpolation in
             // the row above finds its key by time.
             p.setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 1, 1, 1, 1}, 2);
         },
         {notice(ParameterChange::KEYFRAME_CHANGED_INTERPOLATION, 2)}},
        {"setExtrapolationBefore",
         threeKeys,
         [](DoubleParameter& p) { p.setExtrapolationBefore(Prm::EXTRAPOLATION_LINEAR); },
         {notice(ParameterChange::PARAMETER_CHANGED_EXTRAPOLATION_BEFORE, 0)}},
        {"setExtrapolationAfter",
         threeKeys,
         [](DoubleParameter& p) { p.setExtrapolationAfter(Prm::EXTRAPOLATION_LINEAR); },
         {notice(ParameterChange::PARAMETER_CHANGED_EXTRAPOLATION_AFTER, 0)}},
        {"extrapolation of a static",
         staticOne,
         [](DoubleParameter& p) { p.setExtrapolationAfter(Prm::EXTRAPOLATION_LINEAR); },
         {}},
        {"assignment", threeKeys, [](DoubleParameter& p) { p = p; }, {notice(ParameterChange::PARAMETER_COPIED, 0)}},
        {"copyFrom",
         threeKeys,
         [](DoubleParameter& p) {
             DoubleParameter s(true, "s");
             p.copyFrom(&s);
         },
         {notice(ParameterChange::PARAMETER_COPIED, 0)}},
        {"setAbstractValue static",
         staticOne,
         [](DoubleParameter& p) {
             Bsc::AbstractData box;
             DoubleParameter s(false, "s", 9.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
             // A boxed value on a static parameter is announced as PARAMETER_CHANGED_VALUE with
             // index 0, unlike a direct setValue, which reports a changed keyframe value.
             s.abstractValueAt(0, box);
             p.setAbstractValue(box, 0);
         },
         {notice(ParameterChange::PARAMETER_CHANGED_VALUE, 0)}},
        {"quiet operations",
         threeKeys,
         [](DoubleParameter& p) {
             // Settings that send no notice. The master is a local variable, so it is taken off
             // again before the operation ends.
             p.setDefaultValue(3);
             p.setDefaultInterpolation(Prm::INTERPOLATION_BEZIER);
             p.setDisplayName("x");
             p.setScriptName("y");
             p.hide(true);
             DoubleParameter m(true, "m");
             p.setMaster(&m);
             p.setMaster(nullptr);
         },
         {}},
    };
    for (const Row& row : rows) {
        auto p = row.make();
        // The recorder is attached after the maker has set its keys, so the notices of the set-up
        // don't count.
        NoticeRecorder recorder(p.get());
        row.operation(*p);
        EXPECT_EQ(recorder.take(), row.expected) << row.name;
    }

    // The destructor announces the deletion once, after the typed parts are gone.
    NoticeRecorder recorder;
    {
        // The recorder is declared outside this block and thus outlives the parameter, which lets
        // it receive the notice sent while the parameter is being destroyed.
        auto p = threeKeys();
        recorder.observe(*p);
    }
    EXPECT_EQ(recorder.take(), QVector<Notice>{notice(ParameterChange::PARAMETER_DELETED, 0)});
}

TEST(Parameter, NaNTimesAddOrMoveNoKey)
{
    auto p = keyed({{0.0f, 0.0}, {10.0f, 10.0}});
    NoticeRecorder recorder(p.get());
    EXPECT_EQ(p->setValue(1.0, kNaN), -1);
    EXPECT_EQ(p->addKey(kNaN), -1);
    // The key at 10 exists, so it is the new time that gets refused. The key must stay where it
    // was: with a NaN among the times, the order that the searches rely on would be lost.
    EXPECT_EQ(p->changeKey(1.0, 10.0f, kNaN), -1);
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_EQ(p->keyCount(), 2u);
    EXPECT_EQ(p->keyTime(1), 10.0f);
}

TEST(Parameter, MasterAnswersUntilItIsGoneAndCyclesAreRefused)
{
    auto p = keyed({{0.0f, 1.0}});
    {
        auto master = keyed({{0.0f, 50.0}, {10.0f, 60.0}});
        master->setExtrapolationBefore(Prm::EXTRAPOLATION_LINEAR);
        EXPECT_TRUE(p->setMaster(master.get(), "Set.Master"));
        EXPECT_TRUE(p->isConstrained());
        // The master has keys at 0 and 10, the parameter one key with the value 1.0, so 60 can
        // come only from the master. The extrapolation is answered by the master too.
        EXPECT_EQ(p->valueAt(10.0f), 60.0);
        EXPECT_EQ(p->extrapolationBefore(), Prm::EXTRAPOLATION_LINEAR);
        // Key count and static value are still the parameter's own, even while it is constrained;
        // only some of the queries are passed on.
        EXPECT_EQ(p->keyCount(), 1u);
        EXPECT_EQ(p->staticValue(), 7.0);
        EXPECT_EQ(p->masterParameterId(), QString("Set.Master"));
        EXPECT_TRUE(p->setMaster(master.get())); // a null id keeps the stored one
        EXPECT_EQ(p->masterParameterId(), QString("Set.Master"));

        // A master whose chain leads back to the parameter, or the parameter itself, would recurse forever.
        auto third = keyed({});
        // The chain now runs from third to p to master. Letting master follow third would close it
        // into a loop, so that call is refused and master stays without a master.
        EXPECT_TRUE(third->setMaster(p.get()));
        EXPECT_FALSE(master->setMaster(third.get()));
        EXPECT_FALSE(p->setMaster(p.get()));
        EXPECT_EQ(master->masterParameter(), nullptr);
        EXPECT_EQ(p->masterParameter(), master.get());
        // The question passes through two steps, from third to p and on to master, whose first key
        // gives 50.
        EXPECT_EQ(third->valueAt(0.0f), 50.0);
    }
    // The master was destroyed at the end of the block without being released first. The parameter
    // must notice this and fall back to its own key, whose value 1.0 also holds at time 10.
    EXPECT_FALSE(p->isConstrained());
    EXPECT_EQ(p->valueAt(10.0f), 1.0);
}

} // namespace
