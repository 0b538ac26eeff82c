// Captures Qt's warning output for the life of the object, so tests can check the exact texts.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace ek_test {

class CapturedWarnings {
public:
    CapturedWarnings() : m_previous(qInstallMessageHandler(&CapturedWarnings::record)) { active() = this; }
    ~CapturedWarnings() {
        qInstallMessageHandler(m_previous);
        active() = nullptr;
    }
    CapturedWarnings(const CapturedWarnings&) = delete;
    CapturedWarnings& operator=(const CapturedWarnings&) = delete;

    QStringList texts;

private:
    static CapturedWarnings*& active() {
        static CapturedWarnings* current = nullptr;
        return current;
    }
    static void record(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (active() && type == QtWarningMsg) active()->texts << text;
    }
    QtMessageHandler m_previous;
};

} // namespace ek_test
