// The process-wide log: buffers messages in memory until `startLogging` names a file, then appends
// time-stamped lines to it. Every member may be called from any thread: one call at a time changes the buffer
// and the file, so each message goes in whole and once, and the lines of one thread keep their order.
#pragma once

#include <mutex>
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

    std::mutex _state; // held by every call that reads or changes the members below
    QString _logFileName;
    QString _linePrefix;
    bool _active;
    bool _buffering;
    std::stringstream _buffer;
};

} // namespace Bsc
