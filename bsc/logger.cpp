// The process-wide log. Messages are buffered until a log file is started; the file is opened and closed for
// each message.
#include "bsc/logger.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <locale>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

#include "bsc/windows_utils.h"
#include "platform/debug_output.h"
#include "platform/shell_folders.h"

namespace Bsc {

namespace {

// "%b %d %H:%M:%S " of the local time with the C locale's month names, whatever locale the host set.
std::string timeStamp()
{
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local) || local.tm_mon < 0 || local.tm_mon > 11)
        return std::string();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%s %02d %02d:%02d:%02d ", months[local.tm_mon], local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    return stamp;
}

// Puts `head` before the text and after every line feed in it.
std::string withHeads(const std::string& text, const std::string& head)
{
    std::string out = head;
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += head;
    }
    return out;
}

std::string formatDouble(double value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

bool appendToFile(const QString& fileName, const std::string& text)
{
    std::FILE* file = std::fopen(fileName.toUtf8().constData(), "a");
    if (!file)
        return false;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
    std::fclose(file);
    return true;
}

} // namespace

Logger::Logger() : _active(false), _buffering(true) {}

Logger::~Logger()
{
    _active = false;
    _buffering = false;
}

Logger* Logger::instance()
{
    static Logger* const logger = new Logger; // lives until the process ends
    return logger;
}

void Logger::startLogging(const QString& text, const QString& fileName, bool append)
{
    _active = true;
    _linePrefix = "(" + text + ") ";
    _logFileName = fileName.isEmpty() ? defaultLogLocation() : fileName;

    const QString folder = QFileInfo(_logFileName).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        // As for a file that cannot be opened: logging goes off and the buffered messages stay.
        std::cerr << "Failed to create directory " << folder.toStdString() << std::endl;
        _active = false;
        return;
    }

    std::FILE* file = std::fopen(_logFileName.toUtf8().constData(), append ? "a" : "w");
    if (!file) {
        _active = false;
        std::cerr << "Failed to open log file " << _logFileName.toStdString() << std::endl;
        return;
    }
    if (append)
        std::fputc('\n', file);
    std::fclose(file);

    const std::time_t now = std::time(nullptr);
    char commenced[64] = "";
    ctime_r(&now, commenced);
    writeToLog(std::string("Commenced logging at ") + commenced);
    writeToLog(std::string("Build Date ") + __DATE__);

    if (_buffering) {
        appendToFile(_logFileName, _buffer.str() + "\n");
        _buffering = false;
        _buffer.str(std::string()); // never written again
    }
}

void Logger::stopLogging()
{
    _active = false;
    _buffering = false;
}

void Logger::Log(const std::string& message) { writeToLog(message); }

void Logger::Log(double value) { writeToLog(formatDouble(value)); }

void Logger::LogComment(const char* text) { LogComment(std::string(text ? text : "")); }

void Logger::LogComment(const std::string& text)
{
    std::string marked = "# ";
    for (size_t i = 0; i < text.size(); ++i) {
        marked += text[i];
        if (text[i] == '\n' && i + 1 < text.size())
            marked += "# ";
    }
    writeToLog(marked);
    Platform::outputDebugString((marked + "\n").c_str());
}

void Logger::LogComment(double value) { LogComment(formatDouble(value)); }

QString Logger::stamp(bool withProcessId, const QString& format)
{
    QString text = QDateTime::currentDateTime().toString(format);
    if (withProcessId)
        text += QString(" PID%1").arg(static_cast<qint64>(getpid()));
    return text;
}

QString Logger::toString(void* pointer) { return QString::number(reinterpret_cast<quintptr>(pointer)); }

QString Logger::defaultLogLocation()
{
    return specialFolderPath(Platform::CSIDL_LOCAL_APPDATA) + "/Orrin Systems Ltd/orrin.log";
}

void Logger::writeToLog(const std::string& message)
{
    if (!_active && !_buffering)
        return;
    std::string text = message;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    text = withHeads(text, timeStamp() + _linePrefix.toStdString());

    if (_active) {
        if (!appendToFile(_logFileName, text + "\n")) {
            _active = false;
            _buffering = false;
            std::cerr << "Unable to write to log file '" << _logFileName.toStdString() << "'" << std::endl
                      << "Switching off error log." << std::endl;
        }
    } else {
        _buffer << text << '\n';
    }
}

} // namespace Bsc
