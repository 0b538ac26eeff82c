// The untyped parameter base: names, constrained parameters, observers, command registration, notices' names.
#include <gtest/gtest.h>

#include "notice_recorder.h"
#include "prm/parameter.h"

namespace {

using Prm::ParameterChange;

// A command whose net effect can be counted: doIt adds one and undoIt takes one away through a
// pointer to an int that the test owns, so that int must outlive the command.
class Counter : public Bsc::Command {
public:
    explicit Counter(int* count) : _count(count) {}
    void doIt() override { ++*_count; }
    void undoIt() override { --*_count; }

private:
    int* _count;
};

TEST(ParameterBase, Names)
{
    Prm::Parameter<double> p(true, "Focal length's x");
    // The constructor derives the script name from the display name by turning the spaces and the
    // apostrophe into underscores. setScriptName, used below, stores its text as given, so a dot
    // and a tab survive.
    EXPECT_EQ(p.scriptName(), QString("Focal_length_s_x"));
    EXPECT_EQ(p.displayName(), QString("Focal length's x"));
    p.setScriptName("a.b\tc");
    EXPECT_EQ(p.scriptName(), QString("a.b\tc"));
    p.setScriptName("RadialK1");
    EXPECT_EQ(p.extendedName(), QString(".RadialK1"));
    p.setParentDescriptor("Camera");
    EXPECT_EQ(p.extendedName(), QString("Camera.RadialK1"));
    p.setLocked(true);
    EXPECT_TRUE(p.isLocked());

    // Kinds 1 and 15 are the ends of the named range; 0 and 16 lie just outside it, where the
    // fallback text must come back.
    const struct {
        int kind;
        const char* name;
    } names[] = {{0, "Unknown parameterchange type, forgot to add?"},
                 {1, "KEYFRAME_ADDED"},
                 {14, "COMMAND_REGISTERED"},
                 {15, "PARAMETER_DELETED"},
                 {16, "Unknown parameterchange type, forgot to add?"}};
    for (const auto& n : names)
        EXPECT_EQ(ParameterChange(ParameterChange::ParameterChanges(n.kind), &p, 0u).typeToString(), QString(n.name));
}

TEST(ParameterBase, ConstrainedParameters)
{
    Prm::Parameter<double> master(true, "M", 0.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
    master.setValue(5.0, 1.0f);
    master.setValue(6.0, 2.0f);
    Prm::Parameter<double> slave(false, "S");
    Prm::Parameter<float> other(false, "O");
    EXPECT_FALSE(master.bAddConstrainedParameter(nullptr));
    EXPECT_FALSE(master.bAddConstrainedParameter(&other));
    EXPECT_TRUE(master.bAddConstrainedParameter(&slave));
    EXPECT_FALSE(master.bAddConstrainedParameter(&slave));
    EXPECT_EQ(master.constrainedParameters().size(), 1);
    // The two halves of a constraint are separate: bAddConstrainedParameter fills the master's
    // list, setMaster sets the slave's pointer, and bUnconstrain fails without the pointer even
    // though the slave is listed.
    EXPECT_FALSE(slave.bUnconstrain()); // no master pointer yet
    slave.setMaster(&master, "Set.M");

    Bsc::CompositeCommand none;
    master.bRemoveConstrainedParameterCommand(&other, none);
    master.bRemoveConstrainedParameterCommand(nullptr, none);
    EXPECT_TRUE(none.isEmpty());

    NoticeRecorder recorder(&slave);
    // Unconstraining copies the master's two keys into a slave that was built static, sends one
    // notice and takes the slave off the master's list, but leaves the stored master id in place.
    EXPECT_TRUE(slave.bUnconstrain());
    EXPECT_EQ(recorder.take(), QVector<Notice>{notice(ParameterChange::PARAMETER_COPIED, 0)});
    EXPECT_FALSE(slave.isConstrained());
    EXPECT_EQ(slave.keyCount(), 2u);
    EXPECT_TRUE(master.constrainedParameters().isEmpty());
    EXPECT_EQ(slave.masterParameterId(), QString("Set.M"));
    EXPECT_FALSE(master.bRemoveConstrainedParameter(&slave));
}

TEST(ParameterBase, ObserversAndCommandRegistration)
{
    Prm::Parameter<double> p(false, "P");
    NoticeRecorder first(&p);
    NoticeRecorder second(&p);
    // Null is ignored by both calls: no recorder gets detached, so the next value still reaches
    // both.
    p.attachObserver(nullptr, SLOT(onChanged(Prm::ParameterChange&)));
    p.detachObserver(nullptr);
    p.setValue(1.0, 0.0f);
    EXPECT_EQ(first.take().size(), 1);
    EXPECT_EQ(second.take().size(), 1);
    p.detachObserver(&first);
    p.setValue(2.0, 0.0f);
    EXPECT_TRUE(first.take().isEmpty());
    EXPECT_EQ(second.take().size(), 1);

    int count = 0;
    Bsc::CompositeCommand command;
    command.push_back(new Counter(&count));
    p.registerCompositeCommand(command, 3.0f); // nobody listens: done at once
    EXPECT_EQ(count, 1);

    NoticeRecorder a;
    NoticeRecorder b;
    p.AttachCommandRegistrationObserver(&a, SLOT(onRegistered(Prm::ParameterChange&)));
    p.AttachCommandRegistrationObserver(&b, SLOT(onRegistered(Prm::ParameterChange&)));
    // With receivers attached the command is handed over and not done, so the count stays at 1.
    // The notice has no subject and points at the caller's own composite, which must therefore
    // live as long as the notice is used.
    p.registerCompositeCommand(command, 4.0f);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(a.registered.size(), 1);
    EXPECT_EQ(a.registered[0].getType(), ParameterChange::COMMAND_REGISTERED);
    EXPECT_EQ(a.registered[0].getSubject(), nullptr);
    EXPECT_EQ(a.registered[0].getCommand(), &command);
    EXPECT_EQ(a.registered[0].getTime(), 4.0f);
    EXPECT_EQ(a.registered[0].getAffectedIndex(), 0u);
    p.DetachCommandRegistrationObserver(nullptr); // removes every receiver
    p.registerCompositeCommand(command, 5.0f);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(b.registered.size(), 1);
}

} // namespace
