// The process-wide log: buffers messages in memory until `startLogging` names a file, then appends
// time-stamped lines to it.
#pragma once

#include <sstream>
#include <string>

#include <QString>

#include "bsc/export.h"

namespace Bsc {

class TERVO_EXPORT Logger {
public:
    static Logger* instance();

    void startLogging(const QString& text, const QString& fileName, bool append);
    void stopLogging();

    void Log(const std::string& message);
    void Log(double value);
    // Marked with "# " on every line and also sent to the debugger output.
    void LogComment(const char* text);
    void LogComment(const std::string& text);
    void LogComment(double value);

    static QString stamp(bool withProcessId, const QString& format);
    static QString toString(void* pointer);
    static QString defaultLogLocation();

    virtual ~Logger();

private:
    Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void writeToLog(const std::string& message);
    void keepInBuffer(const std::string& text);

    QString _logFileName;
    QString _linePrefix;
    bool _active;
    bool _buffering;
    std::stringstream _buffer;
};

} // namespace Bsc
