// The logger through its states in one process (it is a singleton): buffering, the failures that keep the
// buffer, the file with its banner and buffered lines, a file that vanishes or takes no byte, and off.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "bsc/logger.h"
#include "platform/debug_output.h"

namespace {

std::vector<std::string> fileLines(const QString& path)
{
    std::ifstream in(path.toStdString());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A time stamp in the C locale, then the given prefix and text.
::testing::AssertionResult isLogLine(const std::string& line, const std::string& prefixAndText)
{
    static const QRegularExpression stamp("^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                          "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] ");
    const QString text = QString::fromStdString(line);
    const QRegularExpressionMatch match = stamp.match(text);
    if (!match.hasMatch())
        return ::testing::AssertionFailure() << "no time stamp: '" << line << "'";
    if (text.mid(match.capturedLength()).toStdString() != prefixAndText)
        return ::testing::AssertionFailure() << "'" << line << "' does not end in '" << prefixAndText << "'";
    return ::testing::AssertionSuccess();
}

TEST(Logger, LifecycleInOneProcess)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    setenv("HOME", home.path().toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
    Bsc::Logger* logger = Bsc::Logger::instance();
    EXPECT_EQ(logger, Bsc::Logger::instance());
    EXPECT_EQ(Bsc::Logger::defaultLogLocation(), home.path() + "/data/Orrin Systems Ltd/orrin.log");

    logger->Log("kept 1\n");

    // A folder that cannot be made: logging goes off at once and the buffer stays.
    std::ofstream(home.path().toStdString() + "/plain-file") << "x";
    const QString blockedFolder = home.path() + "/plain-file/sub";
    testing::internal::CaptureStderr();
    logger->startLogging("tester", blockedFolder + "/log.txt", false);
    logger->Log("kept 2");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create directory " + blockedFolder.toStdString() + "\n");

    // A file that cannot be opened: the same.
    QDir(home.path()).mkpath("a-folder");
    testing::internal::CaptureStderr();
    logger->startLogging("tester", home.path() + "/a-folder", false);
    logger->Log("kept 3");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to open log file " + (home.path() + "/a-folder").toStdString() + "\n");

    // A file that takes no byte (a full disk): the same, in the words of a failed write.
    testing::internal::CaptureStderr();
    logger->startLogging("tester", "/dev/full", true);
    logger->Log("kept 4");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to write to log file '/dev/full'\nSwitching off error log.\n");

    // The default location: banner, then the buffered lines without a prefix, then an empty line.
    logger->startLogging("tester", QString(), true);
    const QString logFile = Bsc::Logger::defaultLogLocation();
    logger->Log("a\nb\n");
    std::string debugOutput;
    Platform::setDebugOutputSink([&](const std::string& text) { debugOutput += text; });
    logger->LogComment("x\ny");
    Platform::setDebugOutputSink(nullptr);
    logger->Log(0.123456789);
    EXPECT_EQ(debugOutput, "# x\n# y\n");

    std::vector<std::string> lines = fileLines(logFile);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(isLogLine(lines[1], "(tester) Commenced logging at " + lines[1].substr(lines[1].find(" at ") + 4)));
    EXPECT_TRUE(QString::fromStdString(lines[1]).contains(
        QRegularExpression("Commenced logging at \\w{3} \\w{3} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}$")));
    EXPECT_TRUE(isLogLine(lines[2], std::string("(tester) Build Date ") + __DATE__));
    EXPECT_TRUE(isLogLine(lines[3], "kept 1"));
    EXPECT_TRUE(isLogLine(lines[4], "(tester) kept 2")); // the failed start already set the prefix
    EXPECT_TRUE(isLogLine(lines[5], "(tester) kept 3"));
    EXPECT_TRUE(isLogLine(lines[6], "(tester) kept 4"));
    EXPECT_EQ(lines[7], "");
    EXPECT_TRUE(isLogLine(lines[8], "(tester) a"));
    EXPECT_TRUE(isLogLine(lines[9], "(tester) b"));
    EXPECT_TRUE(isLogLine(lines[10], "(tester) # x"));
    EXPECT_TRUE(isLogLine(lines[11], "(tester) # y"));
    EXPECT_TRUE(isLogLine(lines[12], "(tester) 0.123457"));

    // The file turns into a folder: the message is lost and logging goes off, buffering included.
    QFile::remove(logFile);
    QDir().mkpath(logFile);
    testing::internal::CaptureStderr();
    logger->Log("lost");
    logger->Log("dropped");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to write to log file '" + logFile.toStdString() + "'\nSwitching off error log.\n");

    // Started again: only the banner, nothing left in the buffer; a fresh file when not appending.
    const QString second = home.path() + "/second.log";
    logger->startLogging("again", second, false);
    logger->Log("one");
    logger->stopLogging();
    logger->Log("after stop");
    lines = fileLines(second);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(isLogLine(lines[0], "(again) Commenced logging at " + lines[0].substr(lines[0].find(" at ") + 4)));
    EXPECT_TRUE(isLogLine(lines[2], "(again) one"));
}

// The log file turns into a link to a file that takes no byte: the message is lost, the failure told once, and
// logging goes off, as when the file cannot be opened.
TEST(Logger, FailedWriteSwitchesTheLogOff)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString logFile = home.path() + "/full.log";
    Bsc::Logger* logger = Bsc::Logger::instance();
    logger->startLogging("full", logFile, false);
    logger->Log("written");
    ASSERT_TRUE(QFile::remove(logFile));
    ASSERT_TRUE(QFile::link("/dev/full", logFile));
    testing::internal::CaptureStderr();
    logger->Log("lost");
    logger->Log("dropped");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to write to log file '" + logFile.toStdString() + "'\nSwitching off error log.\n");

    // Off, buffering included: a later start writes its banner alone.
    ASSERT_TRUE(QFile::remove(logFile));
    logger->startLogging("full", logFile, false);
    logger->stopLogging();
    EXPECT_EQ(fileLines(logFile).size(), 2u);
}

TEST(Logger, StampAndPointerText)
{
    const QString plain = Bsc::Logger::stamp(false, "yyyy");
    EXPECT_TRUE(plain.contains(QRegularExpression("^\\d{4}$")));
    EXPECT_EQ(Bsc::Logger::stamp(true, "yyyy"), plain + " PID" + QString::number(getpid()));
    EXPECT_EQ(Bsc::Logger::toString(reinterpret_cast<void*>(123456)), QString("123456"));
}

} // namespace
