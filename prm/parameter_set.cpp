// Parameter sets: the text of a tree of parameters, the search for a line's member, walks and observers.
#include "prm/parameter_set.h"

namespace Prm {

// Writes a tree of parameter sets as dotted text lines, and routes lines read back to the member
// they name. bStreamOut puts each set's script name before its members' lines; on the way back
// trySubsets cuts that prefix off and hands the rest down, so bStreamIn expects lines without its
// own set's name. _lastMatchedKind and _lastMatchedIndex remember the member that took the last
// line, and the next search starts there. The observer calls are walks through forEachParameter.
ParameterTree::~ParameterTree() = default;

// The match is greedy and anchored at both ends, so inner quotes belong to the name: name="a"b"
// captures a"b.
ParameterSet::Regex::Regex() : expression(QStringLiteral("^name=\"(.+)\"$"), Qt::CaseSensitive, QRegExp::RegExp) {}

const ParameterSet::Regex& ParameterSet::m_Regex()
{
    static const Regex regex;
    return regex;
}

ParameterSet::ParameterSet(const QString& name, ParameterTree* tree)
    : m_Tree(tree), _lastMatchedKind(0), _lastMatchedIndex(0), _displayName(name), _hidden(false)
{
    ParameterSet::setScriptName(name);
}

// The basic parameters are owned, so sharing their pointers would delete them twice; the new set
// starts with empty lists.
ParameterSet::ParameterSet(const ParameterSet& source)
    : m_Tree(source.m_Tree),
      _lastMatchedKind(source._lastMatchedKind),
      _lastMatchedIndex(source._lastMatchedIndex),
      _scriptName(source._scriptName),
      _displayName(source._displayName),
      _hidden(source._hidden)
{
}

ParameterSet& ParameterSet::operator=(const ParameterSet& source)
{
    if (this == &source)
        return *this;
    m_Tree = source.m_Tree;
    _lastMatchedKind = source._lastMatchedKind;
    _lastMatchedIndex = source._lastMatchedIndex;
    _displayName = source._displayName;
    _scriptName = source._scriptName;
    _hidden = source._hidden;
    return *this;
}

ParameterSet::~ParameterSet() { clearAllLists(); }

void ParameterSet::setDisplayName(const QString& name) { _displayName = name; }

void ParameterSet::setScriptName(const QString& name)
{
    _scriptName = name;
    _scriptName.replace(QLatin1Char(' '), QLatin1Char('_'));
    _scriptName.replace(QLatin1Char('\''), QLatin1Char('_'));
}

void ParameterSet::addParameter(ParameterWithoutType* parameter)
{
    if (parameter)
        m_Parameters.append(parameter);
}

bool ParameterSet::isEmpty() const { return m_Parameters.isEmpty(); }

void ParameterSet::clearAllLists()
{
    for (BasicParameter* basic : m_BasicParameters)
        delete basic;
    m_BasicParameters.clear();
    m_Parameters.clear();
    m_Subsets.clear();
}

void ParameterSet::notifySubtreeAdded(ParameterSet* subset)
{
    if (m_Tree)
        m_Tree->subtreeAdded(this, subset);
}

void ParameterSet::notifySubtreeRemoved(ParameterSet* subset)
{
    if (m_Tree)
        m_Tree->subtreeRemoved(subset);
}

bool ParameterSet::bStreamOut(QTextStream& stream, const QString& prefix, bool withName)
{
    QString p = prefix;
    if (!_scriptName.isEmpty())
        p += _scriptName + QLatin1Char('.');
    if (!_displayName.isEmpty())
        stream << p << "name=\"" << _displayName << '"' << Qt::endl;
    for (ParameterWithoutType* parameter : m_Parameters)
        parameter->streamOutParameter(stream, p, true);
    for (BasicParameter* basic : m_BasicParameters)
        basic->streamOut(stream, p, true);
    // With names on, the prefixes add up: a set B inside A writes A.B.name=. With names off, the
    // subset starts from an empty prefix and writes B.name=.
    for (ParameterSet* subset : m_Subsets)
        subset->bStreamOut(stream, withName ? p : QString(), withName);
    return true;
}

namespace {
// The index tried i-th in a list of n members, starting at the last matched index.
int searchIndex(int last, int i, int n) { return int((unsigned(last) + unsigned(i)) % unsigned(n)); }
} // namespace

bool ParameterSet::tryParameters(const QString& line, bool& result)
{
    const int n = m_Parameters.size();
    for (int i = 0; i < n; ++i) {
        // Wraps around the list from the last match: with last index 2 and four members it tries
        // 2, 3, 0, 1. The remembered index may belong to another, longer list; the remainder
        // brings it into range, and an empty list never enters the loop.
        const int index = searchIndex(_lastMatchedIndex, i, n);
        // The parameter itself decides whether the line is its own, so a refusal just moves the
        // search on.
        if (m_Parameters[index]->setFromScriptString(line)) {
            _lastMatchedIndex = index;
            _lastMatchedKind = 0;
            result = true;
            return true;
        }
    }
    return false;
}

bool ParameterSet::tryBasicParameters(const QString& line, bool& result)
{
    const int n = m_BasicParameters.size();
    for (int i = 0; i < n; ++i) {
        const int index = searchIndex(_lastMatchedIndex, i, n);
        BasicParameter* basic = m_BasicParameters[index];
        // The dot keeps a member named Blur from taking a line meant for Blur2.
        const QString prefix = basic->name() + QLatin1Char('.');
        if (!line.startsWith(prefix))
            continue;
        _lastMatchedIndex = index;
        _lastMatchedKind = 1;
        // Returning true means the line was taken, not that it was read well: that goes into
        // result, and no other member is tried.
        result = basic->streamIn(line.mid(prefix.size()));
        return true;
    }
    return false;
}

bool ParameterSet::trySubsets(const QString& line, bool& result)
{
    const int n = m_Subsets.size();
    for (int i = 0; i < n; ++i) {
        const int index = searchIndex(_lastMatchedIndex, i, n);
        ParameterSet* subset = m_Subsets[index];
        const QString prefix = subset->scriptName() + QLatin1Char('.');
        if (!line.startsWith(prefix))
            continue;
        _lastMatchedIndex = index;
        _lastMatchedKind = 2;
        // The subset searches its own members, starting from its own last match.
        result = subset->bStreamIn(line.mid(prefix.size()));
        return true;
    }
    return false;
}

bool ParameterSet::bStreamIn(const QString& line)
{
    using Search = bool (ParameterSet::*)(const QString&, bool&);
    const Search parameters = &ParameterSet::tryParameters;
    const Search basics = &ParameterSet::tryBasicParameters;
    const Search subsets = &ParameterSet::trySubsets;
    // Each order holds all three searches, so the remembered kind changes only which runs first;
    // after a subset match it is subsets, parameters, basics.
    Search order[3] = {parameters, basics, subsets};
    if (_lastMatchedKind == 1) {
        order[0] = basics;
        order[1] = parameters;
    } else if (_lastMatchedKind == 2) {
        order[0] = subsets;
        order[1] = parameters;
        order[2] = basics;
    }
    bool result = false;
    // Stops at the first search that takes the line, even when reading it then failed.
    for (Search search : order)
        if ((this->*search)(line, result))
            return result;

    static const QString nameKeyword = QStringLiteral("name");
    // The set's own display name is tried only after no member took the line.
    if (line.startsWith(nameKeyword, Qt::CaseInsensitive)) {
        QRegExp expression = m_Regex().expression; // a copy holds this call's captures
        if (expression.indexIn(line) >= 0) {
            _displayName = expression.cap(1);
            return true;
        }
    }
    return false;
}

// Runs the function on this set's parameters before those of its subsets. The function must not
// add to or remove from a set being walked, as the loops hold iterators into its lists.
void ParameterSet::forEachParameter(boost::function<void(ParameterWithoutType*)> function, bool recursive) const
{
    for (ParameterWithoutType* parameter : m_Parameters)
        function(parameter);
    if (recursive)
        for (ParameterSet* subset : m_Subsets)
            subset->forEachParameter(function, true);
}

void ParameterSet::forEachSubset(boost::function<void(ParameterSet*)> function, bool includeThis)
{
    if (includeThis)
        function(this);
    for (ParameterSet* subset : m_Subsets)
        subset->forEachSubset(function, true);
}

// Reaches the parameters present now; one added later needs its own call. Basic parameters are not
// reached.
void ParameterSet::attachObserver(const QObject* observer, const char* slot, bool recursive) const
{
    forEachParameter([observer, slot](ParameterWithoutType* p) { p->attachObserver(observer, slot); }, recursive);
}

void ParameterSet::detachObserver(const QObject* observer, bool recursive) const
{
    forEachParameter([observer](ParameterWithoutType* p) { p->detachObserver(observer); }, recursive);
}

void ParameterSet::AttachCommandRegistrationObserver(QObject* observer, const char* slot, bool recursive)
{
    forEachParameter(
        [observer, slot](ParameterWithoutType* p) { p->AttachCommandRegistrationObserver(observer, slot); }, recursive);
}

void ParameterSet::DetachCommandRegistrationObserver(QObject* observer, bool recursive)
{
    forEachParameter([observer](ParameterWithoutType* p) { p->DetachCommandRegistrationObserver(observer); },
                     recursive);
}

} // namespace Prm
