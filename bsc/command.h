// Undoable commands and the composite that does and undoes an ordered list of them as one.
#pragma once

#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "bsc/export.h"

namespace Bsc {

class TERVO_EXPORT AbstractCommand {
public:
    AbstractCommand() = default;
    AbstractCommand(const AbstractCommand&) = default;
    AbstractCommand& operator=(const AbstractCommand&) { return *this; }

    virtual void doIt() = 0;
    virtual void undoIt() = 0;
    virtual ~AbstractCommand();
};

// Adds the done flag that edits set once they have captured what their undo restores.
class TERVO_EXPORT Command : public AbstractCommand {
public:
    Command(const Command&) = default;
    Command& operator=(const Command&) = default;

protected:
    Command() = default;

    bool _done = false;
};

// Commands held by shared reference, done first to last and undone last to first. Copying moves the commands.
class TERVO_EXPORT CompositeCommand : public Command {
public:
    CompositeCommand();
    CompositeCommand(CompositeCommand& source);
    CompositeCommand& operator=(CompositeCommand& source);

    // Takes ownership; a null command is not appended.
    void push_back(Command* command);
    bool isEmpty() const;
    // Walks a snapshot, so the function may add to or empty this composite.
    void forEachCommand(boost::function<void(Command&)> function);

    void doIt() override;
    void undoIt() override;
    ~CompositeCommand() override;

private:
    std::vector<boost::shared_ptr<Command>> _commands;
};

} // namespace Bsc
