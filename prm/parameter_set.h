// Named, nested groups of parameters that write themselves as text lines and read them back one at a time.
#pragma once

#include <QObject>
#include <QRegExp>
#include <QString>
#include <QTextStream>
#include <QVector>
#include <boost/function.hpp>

#include "bsc/export.h"
#include "prm/basic_parameter.h"
#include "prm/parameter_without_type.h"

namespace Prm {

class ParameterSet;

// Implemented by an owner that wants to hear when subsets come and go.
class TERVO_EXPORT ParameterTree {
public:
    virtual ~ParameterTree();
    virtual void subtreeAdded(ParameterSet* parent, ParameterSet* subset) = 0;
    virtual void subtreeRemoved(ParameterSet* subset) = 0;
};

class TERVO_EXPORT ParameterSet {
public:
    // The name line's pattern: a display name of at least one character between double quotes.
    struct TERVO_EXPORT Regex {
        Regex();
        QRegExp expression;
    };

    ParameterSet(const QString& name, ParameterTree* tree);
    // Copies the tree, the search position, the names and the hidden flag; never the members.
    ParameterSet(const ParameterSet& source);
    ParameterSet& operator=(const ParameterSet& source);
    virtual ~ParameterSet();

    virtual void setDisplayName(const QString& name);
    // Blanks and apostrophes become "_".
    virtual void setScriptName(const QString& name);
    virtual bool bStreamOut(QTextStream& stream, const QString& prefix, bool withName);
    // Hands the line to the member whose name begins it, starting where the last line was taken.
    virtual bool bStreamIn(const QString& line);

    const QString& displayName() const { return _displayName; }
    const QString& scriptName() const { return _scriptName; }
    void setHidden(bool hidden) { _hidden = hidden; }
    bool getHidden() const { return _hidden; }

    // Not owned; a null parameter is not added.
    void addParameter(ParameterWithoutType* parameter);
    // Only the animatable parameters count.
    bool isEmpty() const;

    void forEachParameter(boost::function<void(ParameterWithoutType*)> function, bool recursive) const;
    // Every set below this one, depth first, this one first when `includeThis`.
    void forEachSubset(boost::function<void(ParameterSet*)> function, bool includeThis);

    void attachObserver(const QObject* observer, const char* slot, bool recursive) const;
    void detachObserver(const QObject* observer, bool recursive) const;
    void AttachCommandRegistrationObserver(QObject* observer, const char* slot, bool recursive);
    void DetachCommandRegistrationObserver(QObject* observer, bool recursive);

protected:
    // Deletes the basic parameters, forgets the parameters and subsets.
    void clearAllLists();
    void notifySubtreeAdded(ParameterSet* subset);
    void notifySubtreeRemoved(ParameterSet* subset);
    // Built on first use, so no set reads before it exists; readers copy it, as it keeps its captures.
    static const Regex& m_Regex();

    QVector<ParameterWithoutType*> m_Parameters;
    ParameterTree* m_Tree;
    QVector<BasicParameter*> m_BasicParameters; // owned
    QVector<ParameterSet*> m_Subsets;

private:
    bool tryParameters(const QString& line, bool& result);
    bool tryBasicParameters(const QString& line, bool& result);
    bool trySubsets(const QString& line, bool& result);

    int _lastMatchedKind;
    int _lastMatchedIndex;
    QString _scriptName;
    QString _displayName;
    bool _hidden;
};

} // namespace Prm
