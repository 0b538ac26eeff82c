// Parameter edits: for every command-building operation, nothing changes until the composite is done, and do,
// undo, do, undo move between the same two observable states with the same notices each time.
#include <cstdio>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "notice_recorder.h"
#include "prm/numeric_parameter.h"
#include "prm/parameter_edit.h"

namespace {

using Param = Prm::NumericParameter<double>;
using Prm::ParameterChange;

// Hexadecimal floating-point text shows a double exactly. Decimal output with fewer digits could
// make two slightly different states look equal and hide an undo that restores a value only
// approximately.
QString hex(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return QString(text);
}

// Everything a user can observe of a parameter, its exact numbers included (a std::string, so that a failure
// prints readably).
std::string stateOf(Param& p)
{
    QString text;
    QTextStream stream(&text);
    p.streamOutParameter(stream, QString(), false);
    // The time 1e9 lies far past the last key of the test parameters. The notification flag is
    // static and so shared between parameters; it belongs in the state because one of the rows
    // below edits it.
    stream << "static=" << hex(p.staticValue()) << " default=" << hex(p.defaultValue())
           << " interpolation=" << p.interpolationAt(1e9f) << " constrained=" << p.isConstrained()
           << " listed=" << p.constrainedParameters().size()
           << " notify=" << Prm::ParameterWithoutType::_processNotifications << " at:";
    // The sample times fall before the first key, between keys, on a key and after the last one,
    // so a change to interpolation or to extrapolation on either side can show in the values.
    for (float t : {-3.0f, 0.5f, 2.5f, 4.0f, 7.0f, 12.0f})
        stream << " " << hex(p.valueAt(t));
    // The numbers of the keys are written out as well, since a changed handle need not alter any
    // of the six sampled values.
    for (unsigned int i = 0; i < p.keyCount(); ++i) {
        const Prm::InterpolationData d = p.keyInterpolationData(int(i));
        stream << "\nkey " << hex(p.keyTime(int(i))) << " " << hex(p.numericKeyValue(int(i))) << " " << d.kind << " "
               << hex(d.a) << " " << hex(d.b) << " " << hex(d.c) << " " << hex(d.d);
    }
    stream.flush();
    return text.toStdString();
}

// Keys at 0, 2 and 4 with their own handles, so that any recomputation shows.
std::unique_ptr<Param> handled()
{
    auto p = std::make_unique<Param>(true, "P", 1.0, Prm::INTERPOLATION_BEZIER, Prm::EXTRAPOLATION_LINEAR, -50.0, 50.0);
    p->setValue(1.0, 0.0f);
    p->setValue(5.0, 2.0f);
    p->setValue(-2.0, 4.0f);
    // Handles are set once the three keys are in place, because adding a key can replace the
    // numbers of the key before it.
    p->setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 0.5, 3.0, -0.25, 1.0}, 0);
    p->setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 0.7, -1.0, -0.6, 2.0}, 1);
    p->setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 0.3, 0.2, -0.1, 0.4}, 2);
    return p;
}

// Keys at 0, 5 and 10 with values 1, 2 and 3, each with its own handles.
std::unique_ptr<Param> threeKeys()
{
    auto p = std::make_unique<Param>(true, "P", 1.0, Prm::INTERPOLATION_BEZIER, Prm::EXTRAPOLATION_LINEAR, -50.0, 50.0);
    const float times[] = {0.0f, 5.0f, 10.0f};
    for (int i = 0; i < 3; ++i)
        p->setValue(double(i + 1), times[i]);
    // The numbers depend on the index, so swapped or misplaced keys are told apart. Key 2, for
    // example, gets 0.1 * 3 = 0.3, -1 - 2 = -3, -0.2 and 0.5 * 2 = 1.
    for (int i = 0; i < 3; ++i)
        p->setInterpolationData(
            Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 0.1 * (i + 1), -1.0 - i, -0.2, 0.5 * i}, i);
    return p;
}

// Keys 0 (1), 5 (2), 5 (4), 10 (3), 10 (6): moves onto a neighbour's time are the only way to share a time.
std::unique_ptr<Param> sharedTimes()
{
    auto p = std::make_unique<Param>(true, "P", 1.0, Prm::INTERPOLATION_BEZIER, Prm::EXTRAPOLATION_LINEAR, -50.0, 50.0);
    // The keys start at five distinct times, because setValue on a time that already has a key
    // changes that key and adds none.
    const float times[] = {0.0f, 5.0f, 7.0f, 10.0f, 12.0f};
    const double values[] = {1.0, 2.0, 4.0, 3.0, 6.0};
    for (int i = 0; i < 5; ++i)
        p->setValue(values[i], times[i]);
    // Moving 7 to 5 and 12 to 10 leaves the moved keys behind the ones already there, so the
    // values in index order remain 1, 2, 4, 3, 6.
    p->changeKey(4.0, 7.0f, 5.0f);
    p->changeKey(6.0, 12.0f, 10.0f);
    for (int i = 0; i < 5; ++i)
        p->setInterpolationData(
            Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 0.1 * (i + 1), 1.0 + i, -0.3, -0.5 * i}, i);
    return p;
}

// Keyframed but without a key, which is a different state from not being keyframed: the first
// setValue here creates a key, while on the parameter built by unkeyed it changes the static
// value.
std::unique_ptr<Param> withoutKeys()
{
    return std::make_unique<Param>(true, "P", 1.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_LINEAR, -50.0, 50.0);
}

std::unique_ptr<Param> unkeyed()
{
    auto p =
        std::make_unique<Param>(false, "P", 1.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_LINEAR, -50.0, 50.0);
    // The static value 3 differs from the default 1, so a reset has something visible to do.
    p->setValue(3.0, 0.0f);
    return p;
}

TEST(ParameterEdits, DoUndoDoRestoresTheObservableState)
{
    Param master(true, "Master", 8.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT, -50.0, 50.0);
    master.setValue(8.0, 0.0f);
    master.setValue(9.0, 5.0f);
    Prm::Parameter<float> otherType(true, "Other");
    using Make = std::function<std::unique_ptr<Param>()>;
    // Both halves of the constraint are set up, the slave's pointer and the entry in the master's
    // list, as the unconstrain and remove rows need them. The bound maker further down sets the
    // pointer alone.
    const Make constrained = [&master] {
        auto p = handled();
        p->setMaster(&master);
        master.bAddConstrainedParameter(p.get());
        return p;
    };
    const Make emptiedWithValue2 = [] {
        // The first value makes a key at time 0. Deleting that key leaves 2 behind as the static
        // value, so a reset to the default 1 can be seen.
        auto p = withoutKeys();
        p->setValue(2.0, 0.0f);
        p->deleteKey(0.0f); // keyframed, no keys, static value 2
        return p;
    };
    const Make bound = [&master] {
        auto p = handled();
        p->setMaster(&master);
        return p;
    };
    using Cmd = Bsc::CompositeCommand;
    // A row names its starting parameter, the function that fills the composite, and whether doing
    // it alters what stateOf reports. The last is false for edits that find nothing to do, and
    // also for adding a slave to the master's list, because stateOf looks at the slave and counts
    // the slave's own list.
    struct Row {
        const char* name;
        Make make;
        std::function<void(Param&, Cmd&)> build;
        bool changes;
    };
    // Values come before times in these calls: setValueCommand takes value, time, and
    // moveChangeKeyCommand takes value, old time, new time. With keys at 0, 2 and 4, moving 2 to 8
    // passes the key at 4, while 2 to 3 keeps its place in the order.
    const Row rows[] = {
        {"value, new last key", handled, [](Param& p, Cmd& c) { p.setValueCommand(5, 6, c); }, true},
        {"value, new key between", handled, [](Param& p, Cmd& c) { p.setValueCommand(5, 1, c); }, true},
        {"value, existing key", handled, [](Param& p, Cmd& c) { p.setValueCommand(7, 2, c); }, true},
        {"value, no keys yet", withoutKeys, [](Param& p, Cmd& c) { p.setValueCommand(7, 2, c); }, true},
        {"value, not keyframed", unkeyed, [](Param& p, Cmd& c) { p.setValueCommand(7, 2, c); }, true},
        {"numeric value", handled, [](Param& p, Cmd& c) { p.setNumericValueCommand(99, 3, c); }, true},
        {"default value", handled, [](Param& p, Cmd& c) { p.setDefaultValueCommand(4, c); }, true},
        {"key interpolation", handled,
         [](Param& p, Cmd& c) { p.setKeyInterpolationCommand(Prm::INTERPOLATION_LINEAR, 2, c); }, true},
        {"interpolation data", handled,
         [](Param& p, Cmd& c) {
             // Key 0 had the numbers 0.5, 3, -0.25 and 1, so all four are replaced and must come
             // back on undo.
             p.setInterpolationDataCommand(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 1, 1, -1, -1}, 0, c);
         },
         true},
        {"extrapolation before", handled,
         [](Param& p, Cmd& c) { p.setExtrapolationBeforeCommand(Prm::EXTRAPOLATION_CONSTANT, c); }, true},
        {"extrapolation after", handled,
         [](Param& p, Cmd& c) { p.setExtrapolationAfterCommand(Prm::EXTRAPOLATION_CONSTANT, c); }, true},
        {"add key, appended", handled, [](Param& p, Cmd& c) { p.addKeyCommand(6, c); }, true},
        {"add key, between", handled, [](Param& p, Cmd& c) { p.addKeyCommand(3, c); }, true},
        {"add key, existing", handled, [](Param& p, Cmd& c) { p.addKeyCommand(2, c); }, false},
        {"delete last key", handled, [](Param& p, Cmd& c) { p.deleteKeyCommand(4, c); }, true},
        {"delete middle key", handled, [](Param& p, Cmd& c) { p.deleteKeyCommand(2, c); }, true},
        {"delete missing key", handled, [](Param& p, Cmd& c) { p.deleteKeyCommand(3, c); }, false},
        {"delete all keys", handled, [](Param& p, Cmd& c) { p.deleteAllKeysCommand(c); }, true},
        {"reset a key", handled, [](Param& p, Cmd& c) { p.resetCommand(0, c); }, true},
        {"reset between keys", handled, [](Param& p, Cmd& c) { p.resetCommand(1, c); }, false},
        {"reset without keys", emptiedWithValue2, [](Param& p, Cmd& c) { p.resetCommand(3, c); },
         true},
        {"reset not keyframed", unkeyed, [](Param& p, Cmd& c) { p.resetCommand(3, c); }, true},
        {"move key across", handled, [](Param& p, Cmd& c) { p.moveChangeKeyCommand(3, 2, 8, c); }, true},
        {"move key in place", handled, [](Param& p, Cmd& c) { p.moveChangeKeyCommand(3, 2, 3, c); }, true},
        {"move onto another key", threeKeys,
         [](Param& p, Cmd& c) { p.moveChangeKeyCommand(7, 0, 10, c); }, true},
        {"move onto a neighbour", threeKeys,
         [](Param& p, Cmd& c) { p.moveChangeKeyCommand(7, 10, 5, c); }, true},
        {"move a shared key onto another shared time", sharedTimes,
         [](Param& p, Cmd& c) { p.moveChangeKeyCommand(7, 5, 10, c); }, true},
        {"move a shared key back across", sharedTimes,
         [](Param& p, Cmd& c) { p.moveChangeKeyCommand(7, 10, 1, c); }, true},
        {"delete at a shared time", sharedTimes, [](Param& p, Cmd& c) { p.deleteKeyCommand(5, c); },
         true},
        {"reset at a shared time", sharedTimes, [](Param& p, Cmd& c) { p.resetCommand(10, c); }, true},
        {"delete all with shared times", sharedTimes, [](Param& p, Cmd& c) { p.deleteAllKeysCommand(c); },
         true},
        {"add key after shared last keys", sharedTimes, [](Param& p, Cmd& c) { p.addKeyCommand(12, c); },
         true},
        {"value after shared last keys", sharedTimes,
         [](Param& p, Cmd& c) { p.setValueCommand(4, 12, c); }, true},
        {"hide", handled, [](Param& p, Cmd& c) { p.hideCommand(true, c); }, true},
        {"notifications", handled,
         [](Param&, Cmd& c) { Prm::ParameterWithoutType::setProcessNotificationCommand(false, c); }, true},
        {"add constrained", handled,
         [&master](Param& p, Cmd& c) { master.addConstrainedParameterCommand(&p, c); }, false},
        {"add constrained, already bound", bound,
         [&master](Param& p, Cmd& c) { master.addConstrainedParameterCommand(&p, c); }, false},
        {"add constrained of another type", handled,
         [&otherType](Param& p, Cmd& c) { p.addConstrainedParameterCommand(&otherType, c); }, false},
        {"unconstrain", constrained, [](Param& p, Cmd& c) { p.bUnconstrainCommand(c); }, true},
        {"remove constrained", constrained,
         [&master](Param& p, Cmd& c) { master.bRemoveConstrainedParameterCommand(&p, c); }, true},
        {"a value edit and an interpolation edit", handled,
         [](Param& p, Cmd& c) {
             // Both commands are built before either is done, so the second is prepared while the
             // key at 2 still has its old value 5. Undoing the pair must bring back that value as
             // well as the Bezier kind.
             p.setValueCommand(9, 2, c);
             p.setKeyInterpolationCommand(Prm::INTERPOLATION_CONSTANT, 2, c);
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto p = row.make();
        NoticeRecorder recorder(p.get());
        // Taken before the command is built, so that the comparison after building proves that
        // preparing an edit leaves the parameter untouched.
        const std::string before = stateOf(*p);
        Bsc::CompositeCommand command;
        row.build(*p, command);
        // Even the rows that change nothing put a command into the composite. Without this check
        // an operation that appended nothing would pass those rows unnoticed.
        ASSERT_FALSE(command.isEmpty());
        EXPECT_EQ(stateOf(*p), before);
        // Empties the recorder, so that the notices collected next come from doIt alone.
        recorder.take();

        command.doIt();
        const std::string after = stateOf(*p);
        const QVector<Notice> doNotices = recorder.take();
        EXPECT_EQ(after != before, row.changes) << after;
        command.undoIt();
        const QVector<Notice> undoNotices = recorder.take();
        EXPECT_EQ(stateOf(*p), before);
        // The second round catches edits that use up their saved data on the first undo, or that
        // save a different state the second time: state and notices must match the first round
        // exactly.
        command.doIt();
        EXPECT_EQ(stateOf(*p), after);
        EXPECT_EQ(recorder.take(), doNotices);
        command.undoIt();
        EXPECT_EQ(recorder.take(), undoNotices);
        EXPECT_EQ(stateOf(*p), before);
        // stateOf can't see the master's list, so the undo of these rows is checked on the list
        // itself.
        if (QString(row.name).startsWith("add constrained")) {
            EXPECT_FALSE(master.constrainedParameters().contains(p.get()));
        }
        // The master and the static notification flag outlive the row. Both are put back here, or
        // the next row would start with a slave still listed or with notices switched off. For a
        // parameter that isn't listed, the removal just reports failure.
        master.bRemoveConstrainedParameter(p.get());
        Prm::ParameterWithoutType::_processNotifications = true;
    }
}

TEST(ParameterEdits, SpecifiedNotices)
{
    auto p = handled();
    NoticeRecorder recorder(p.get());
    Bsc::CompositeCommand command;
    // The keys are at 0, 2 and 4, so a value at 6 appends a key with index 3. It is announced as
    // added first and as changed second, and the undo announces the opposite steps in reverse
    // order.
    p->setValueCommand(5, 6, command);
    command.doIt();
    EXPECT_EQ(recorder.take(), (QVector<Notice>{notice(ParameterChange::KEYFRAME_ADDED, 3),
                                                notice(ParameterChange::KEYFRAME_CHANGED_VALUE, 3)}));
    command.undoIt();
    const QVector<Notice> undo = recorder.take();
    // An assertion that ends the test is needed here, because the next lines index the first two
    // notices. Further notices may follow them and are deliberately left open by the comparison.
    ASSERT_GE(undo.size(), 2);
    EXPECT_EQ(undo[0], notice(ParameterChange::KEYFRAME_CHANGED_VALUE, 3));
    EXPECT_EQ(undo[1], notice(ParameterChange::KEYFRAME_REMOVED, 3));

    // A reset of a keyframed parameter without keys puts the value back without making a key.
    auto empty = withoutKeys();
    Bsc::CompositeCommand reset;
    // The command is built while the static value is still 1 and done after it has become 2. Since
    // undo must bring back 2, the old value has to be picked up when the edit is done, not when it
    // is built.
    empty->resetCommand(3, reset);
    empty->setValue(2.0, 0.0f);
    empty->deleteKey(0.0f);
    reset.doIt();
    EXPECT_EQ(empty->staticValue(), 1.0);
    // Observing begins after doIt, so the single notice expected below belongs to the undo. It
    // reports a changed parameter value and not a key, because the parameter has none.
    recorder.observe(*empty);
    recorder.take();
    reset.undoIt();
    EXPECT_EQ(empty->keyCount(), 0u);
    EXPECT_EQ(empty->staticValue(), 2.0);
    EXPECT_EQ(recorder.take(), QVector<Notice>{notice(ParameterChange::PARAMETER_CHANGED_VALUE, 0)});

    // The undo of a move announces the key that moved: onto a neighbour's time, the later of the two keys there;
    // onto another key, a move back from the index the keys merged at.
    auto three = threeKeys();
    recorder.observe(*three);
    Bsc::CompositeCommand ontoNeighbour;
    // Moving 10 to 5 leaves two keys at time 5, with indices 1 and 2. The moved one is the later,
    // so its undo is announced with index 2.
    three->moveChangeKeyCommand(7, 10, 5, ontoNeighbour);
    ontoNeighbour.doIt();
    recorder.take();
    ontoNeighbour.undoIt();
    EXPECT_EQ(recorder.take(), QVector<Notice>{notice(ParameterChange::KEYFRAME_CHANGED_TIME_VALUE, 2)});
    Bsc::CompositeCommand ontoKey;
    // The undo above has put the keys back at 0, 5 and 10. Moving 0 to 10 passes the key at 5 and
    // lands on the one at 10; without the moved key that one has index 1, so the move reads 0 to 1
    // and its undo 1 to 0.
    three->moveChangeKeyCommand(7, 0, 10, ontoKey);
    ontoKey.doIt();
    EXPECT_EQ(recorder.take(), QVector<Notice>{notice(ParameterChange::KEYFRAME_MOVED, 0, {0, 1})});
    ontoKey.undoIt();
    EXPECT_EQ(recorder.take(), QVector<Notice>{notice(ParameterChange::KEYFRAME_MOVED, 0, {1, 0})});
}

TEST(ParameterEdits, EditsWithoutWork)
{
    // A hide edit without a parameter does nothing.
    Prm::ParameterWithoutTypeHideEdit idle;
    idle.doIt();
    idle.undoIt();
    // A copy of an edit without a parameter has to stay just as inert; the calls pass simply by
    // returning.
    Prm::ParameterWithoutTypeHideEdit copy(idle);
    copy.doIt();

    auto p = handled();
    Bsc::CompositeCommand command;
    p->bUnconstrainCommand(command); // no master: skipped
    command.doIt();
    command.undoIt();
    EXPECT_FALSE(p->isConstrained());
    EXPECT_EQ(p->keyCount(), 3u);
}

// A key put back by an undo goes where its time belongs when the keys changed between do and undo.
TEST(ParameterEdits, UndoKeepsKeysOrderedAfterChangesBetween)
{
    auto p = handled();
    Bsc::CompositeCommand command;
    // The deleted key had index 0. By the time of the undo a new key at -1 occupies that index, so
    // putting the old key back at its remembered index would place 0 before -1. It has to go in by
    // time, which gives index 1, with its value 1.0 intact.
    p->deleteKeyCommand(0, command);
    command.doIt();
    p->setValue(9.0, -1.0f); // a key before the place the deleted one left
    command.undoIt();
    ASSERT_EQ(p->keyCount(), 4u);
    const float times[] = {-1.0f, 0.0f, 2.0f, 4.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p->keyTime(i), times[i]);
    EXPECT_EQ(p->numericKeyValue(1), 1.0);
}

} // namespace
