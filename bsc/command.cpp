// Commands and the composite command.
#include "bsc/command.h"

#include <utility>

namespace Bsc {

// Groups commands under shared ownership so that they run in order and are undone in reverse, and
// hands the whole list over when a composite is copied or assigned, leaving the source empty.
AbstractCommand::~AbstractCommand() = default;

CompositeCommand::CompositeCommand() = default;

CompositeCommand::CompositeCommand(CompositeCommand& source) : Command() { _commands.swap(source._commands); }

CompositeCommand& CompositeCommand::operator=(CompositeCommand& source)
{
    if (&source != this) {
        std::vector<boost::shared_ptr<Command>> taken;
        // The source is emptied before our list is replaced, so the former commands are destroyed
        // only once this composite already holds the new ones.
        taken.swap(source._commands);
        _commands.swap(taken); // our former commands go with `taken`
    }
    return *this;
}

void CompositeCommand::push_back(Command* command)
{
    if (!command)
        return;
    boost::shared_ptr<Command> held(command); // deletes the command if it throws
    _commands.push_back(std::move(held));
}

bool CompositeCommand::isEmpty() const { return _commands.empty(); }

void CompositeCommand::forEachCommand(boost::function<void(Command&)> function)
{
    const std::vector<boost::shared_ptr<Command>> snapshot = _commands;
    for (const boost::shared_ptr<Command>& entry : snapshot) {
        boost::shared_ptr<Command> keep = entry;
        function(*keep);
    }
}

void CompositeCommand::doIt()
{
    // The size is read again on each pass, so a command appended during the run is also done.
    for (std::size_t i = 0; i < _commands.size(); ++i)
        _commands[i]->doIt();
}

void CompositeCommand::undoIt()
{
    for (std::size_t i = _commands.size(); i-- > 0;)
        _commands[i]->undoIt();
}

CompositeCommand::~CompositeCommand() = default;

} // namespace Bsc
