// The process-wide log. Messages are buffered until a log file is started; the file is opened and closed for
// each message.
#include "bsc/logger.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <locale>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <pthread.h>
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

// The message as log lines: one line feed at its end dropped, each line headed by the time stamp and the prefix,
// the last ended by a line feed.
std::string logLines(const std::string& message, const QString& linePrefix)
{
    std::string text = message;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return withHeads(text, timeStamp() + linePrefix.toStdString()) + "\n";
}

std::string formatDouble(double value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

// Opens the log file for writing through a descriptor, so that a write tells how many of its bytes reached the
// file; -1 with errno set when it cannot be opened. An open that waits (a FIFO, a network file system) and is
// interrupted by a signal is tried again.
int openLogFile(const QString& fileName, bool append)
{
    const int mode = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int file;
    do
        file = ::open(fileName.toUtf8().constData(), mode, 0666);
    while (file < 0 && errno == EINTR);
    return file;
}

// What reached the log file of a text written to it.
struct Written {
    size_t bytes;  // the text's first bytes known to have reached the file
    bool complete; // every byte written and the file closed without error
    int error;     // the errno of the call that failed; 0 when none failed or the failure gave none
};

// Writes the text and closes the file. A write cut short (a full disk, a file size limit) stops at the bytes the
// file took. A close that fails (as a network or FUSE file system reports a failed write) leaves no byte known to
// have arrived, however many the writes took.
Written writeAndClose(int file, const std::string& text)
{
    size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(file, text.data() + done, text.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            error = n < 0 ? errno : 0;
            break;
        }
    }
    if (::close(file) != 0)
        return {0, false, error ? error : errno};
    return {done, done == text.size(), error};
}

Written appendToFile(const QString& fileName, const std::string& text)
{
    const int file = openLogFile(fileName, true);
    if (file < 0)
        return {0, false, errno};
    return writeAndClose(file, text);
}

// ": " and the system's words for the error, or nothing when there is no error number.
std::string reasonOf(int error) { return error ? std::string(": ") + std::strerror(error) : std::string(); }

void reportWriteFailure(const QString& fileName, int error)
{
    std::cerr << "Unable to write to log file '" << fileName.toStdString() << "'" << reasonOf(error) << std::endl
              << "Switching off error log." << std::endl;
}

} // namespace

// The forking thread holds the log across every fork, so that a child made by fork finds it free and whole,
// whichever thread of the parent was logging. Its holders take no other lock of the library.
Logger::Logger() : _active(false), _buffering(true)
{
    pthread_atfork([] { instance()->_state.lock(); }, [] { instance()->_state.unlock(); },
                   [] { instance()->_state.unlock(); });
}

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

namespace {
// Made as the program starts, so that no fork lands while another thread is making it.
Logger* const g_madeAtStart = Logger::instance();
} // namespace

void Logger::startLogging(const QString& text, const QString& fileName, bool append)
{
    const std::lock_guard<std::mutex> hold(_state);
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

    const int file = openLogFile(_logFileName, append);
    if (file < 0) {
        const int openError = errno;
        _active = false;
        std::cerr << "Failed to open log file " << _logFileName.toStdString() << reasonOf(openError) << std::endl;
        return;
    }
    const std::time_t now = std::time(nullptr);
    char commenced[64] = "";
    ctime_r(&now, commenced);
    std::string start = append ? "\n" : "";
    start += logLines(std::string("Commenced logging at ") + commenced, _linePrefix);
    start += logLines(std::string("Build Date ") + __DATE__, _linePrefix);
    const size_t bannerSize = start.size();
    const std::string buffered = _buffering ? _buffer.str() : std::string();
    if (_buffering)
        start += buffered + "\n";
    const Written written = writeAndClose(file, start);
    if (!written.complete) {
        // As a file that cannot be opened: logging goes off, and the buffered messages stay for a later start,
        // all but the bytes known to have reached the file, which are not written twice.
        _active = false;
        if (_buffering && written.bytes > bannerSize)
            keepInBuffer(buffered.substr(std::min(written.bytes - bannerSize, buffered.size())));
        reportWriteFailure(_logFileName, written.error);
        return;
    }
    if (_buffering) {
        _buffering = false;
        _buffer.str(std::string()); // never written again
    }
}

void Logger::keepInBuffer(const std::string& text)
{
    _buffer.str(text);
    _buffer.seekp(0, std::ios_base::end); // later messages follow the text, not overwrite it
}

void Logger::stopLogging()
{
    const std::lock_guard<std::mutex> hold(_state);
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
    const std::lock_guard<std::mutex> hold(_state);
    if (!_active && !_buffering)
        return;
    const std::string lines = logLines(message, _linePrefix);
    if (_active) {
        // A file that cannot be opened or written loses the message and switches the log off.
        const Written written = appendToFile(_logFileName, lines);
        if (!written.complete) {
            _active = false;
            _buffering = false;
            reportWriteFailure(_logFileName, written.error);
        }
    } else {
        _buffer << lines;
    }
}

} // namespace Bsc
