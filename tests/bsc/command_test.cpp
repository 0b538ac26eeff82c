// Composite command: order of do and undo, moving copies, snapshot walks, ownership.
#include <string>

#include <gtest/gtest.h>

#include "bsc/command.h"

namespace {

// Records its runs into a shared journal and counts its destructions.
struct RecordingCommand : Bsc::Command {
    // The journal is held by reference and must outlive the command; the counter may be null when
    // destructions do not matter.
    RecordingCommand(char name, std::string& journal, int* destroyed = nullptr)
        : name(name), journal(journal), destroyed(destroyed) {}
    void doIt() override { journal += name; }
    // Undo writes the lower-case letter, 'B' giving 'b', so names must be capitals for the journal
    // to tell the two runs apart.
    void undoIt() override { journal += static_cast<char>(name - 'A' + 'a'); }
    ~RecordingCommand() override { if (destroyed) ++*destroyed; }
    char name;
    std::string& journal;
    int* destroyed;
};

TEST(CompositeCommand, DoesInOrderAndUndoesInReverse)
{
    std::string journal;
    Bsc::CompositeCommand composite;
    EXPECT_TRUE(composite.isEmpty());
    // Running an empty composite either way does nothing.
    composite.doIt();
    composite.undoIt();
    EXPECT_EQ(journal, "");

    for (char c : std::string("ABC"))
        composite.push_back(new RecordingCommand(c, journal));
    composite.push_back(nullptr); // appends nothing
    composite.doIt();
    composite.undoIt();
    composite.doIt();
    // The second run repeats ABC, so undoing leaves the commands in place.
    EXPECT_EQ(journal, "ABCcbaABC");
}

TEST(CompositeCommand, CopyAndAssignmentMoveTheCommands)
{
    std::string journal;
    int destroyed = 0;
    Bsc::CompositeCommand x;
    x.push_back(new RecordingCommand('A', journal, &destroyed));
    x.push_back(new RecordingCommand('B', journal, &destroyed));

    Bsc::CompositeCommand taken(x);
    EXPECT_TRUE(x.isEmpty());
    // The source is empty now and adds nothing, so the single AB below comes from the copy alone.
    x.doIt();
    taken.doIt();
    EXPECT_EQ(journal, "AB");

    Bsc::CompositeCommand y;
    y.push_back(new RecordingCommand('Y', journal, &destroyed));
    y = taken; // Y's own command is released
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(taken.isEmpty());
    // Self-assignment must neither release the commands nor leave the composite empty.
    y = y;
    journal.clear();
    y.doIt();
    EXPECT_EQ(journal, "AB");
}

TEST(CompositeCommand, ForEachWalksSnapshotAndDestructionReleasesEachOnce)
{
    std::string journal;
    int destroyed = 0;
    {
        Bsc::CompositeCommand composite;
        composite.push_back(new RecordingCommand('A', journal, &destroyed));
        composite.push_back(new RecordingCommand('B', journal, &destroyed));
        int visited = 0;
        composite.forEachCommand([&](Bsc::Command& command) {
            command.doIt();
            ++visited;
            // Each visit appends a Z, yet only the two commands present at the start are visited.
            composite.push_back(new RecordingCommand('Z', journal, &destroyed));
        });
        EXPECT_EQ(visited, 2);
        EXPECT_EQ(journal, "AB");

        // Emptying the composite from inside the walk keeps the visited commands alive until the walk ends.
        Bsc::CompositeCommand sink;
        // This snapshot holds A, B, Z and Z. The first visit moves all four to the sink; without
        // the guard, the second would assign the now empty composite and release them in mid-walk.
        composite.forEachCommand([&](Bsc::Command& command) {
            if (!composite.isEmpty())
                sink = composite;
            command.doIt();
        });
        EXPECT_EQ(journal, "ABABZZ");
        EXPECT_EQ(destroyed, 0);
    }
    // A, B and two Zs, each released once although they changed owner.
    EXPECT_EQ(destroyed, 4);
}

TEST(CompositeCommand, EmptyFunctionThrowsOnlyWhenThereIsACommand)
{
    std::string journal;
    Bsc::CompositeCommand composite;
    // An empty boost::function throws only when called, and with no command there is no call.
    EXPECT_NO_THROW(composite.forEachCommand(boost::function<void(Bsc::Command&)>()));
    composite.push_back(new RecordingCommand('A', journal));
    EXPECT_THROW(composite.forEachCommand(boost::function<void(Bsc::Command&)>()), boost::bad_function_call);
}

} // namespace
