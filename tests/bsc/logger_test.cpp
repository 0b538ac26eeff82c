// The logger through its states in one process (it is a singleton): buffering, the failures that keep the
// buffer, the file with its banner and buffered lines, a file that vanishes or takes no byte, and off.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "bsc/logger.h"
#include "platform/debug_output.h"
#include "support/child_exit.h"
#include "support/fork_amid_threads.h"

namespace {

std::string fileText(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> textLines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> fileLines(const QString& path) { return textLines(fileText(path)); }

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

// The banner's build-date line with the given prefix. The date is the logger's own compile date, which need not be
// this file's (a build that runs past midnight), so any date in __DATE__'s form is taken.
::testing::AssertionResult isBuildDateLine(const std::string& line, const std::string& prefix)
{
    static const QRegularExpression date("^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}$");
    const std::string head = prefix + "Build Date ";
    const size_t dateSize = std::strlen(__DATE__);
    if (line.size() < dateSize)
        return ::testing::AssertionFailure() << "'" << line << "' holds no build date";
    const std::string when = line.substr(line.size() - dateSize);
    if (!date.match(QString::fromStdString(when)).hasMatch())
        return ::testing::AssertionFailure() << "'" << line << "' does not end in a build date";
    return isLogLine(line, head + when);
}

const char kCutPrefix[] = "(cut) ";
const char* const kBuffered[] = {"first buffered message", "second buffered message", "third buffered message"};
constexpr size_t kStampSize = 16; // "Nov 05 14:03:07 "

// The banner of a start that does not append: two lines of fixed width (ctime's 24 characters, __DATE__'s 11).
size_t bannerSize()
{
    const size_t prefix = std::strlen(kCutPrefix);
    return kStampSize + prefix + std::strlen("Commenced logging at ") + 24 + 1 + kStampSize + prefix +
           std::strlen("Build Date ") + std::strlen(__DATE__) + 1;
}

// The bytes of the buffered lines before message `n`, and of all three.
size_t bufferedBefore(size_t n)
{
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i)
        bytes += kStampSize + std::strlen(kBuffered[i]) + 1;
    return bytes;
}

// In a child, so that the singleton starts fresh: three messages buffered, a start cut short by a file size limit
// of `limit` bytes (SIGXFSZ ignored, so the write fails with EFBIG), one more message, then a start that appends
// without the limit and a message logged directly.
void cutStartThenStartAgain(const QString& logFile, rlim_t limit)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        if (!std::freopen("/dev/null", "w", stderr))
            _exit(4);
        Bsc::Logger* logger = Bsc::Logger::instance();
        for (const char* message : kBuffered)
            logger->Log(message);
        rlimit size{};
        getrlimit(RLIMIT_FSIZE, &size);
        const rlimit cut{limit, size.rlim_max};
        if (setrlimit(RLIMIT_FSIZE, &cut) != 0)
            _exit(5);
        logger->startLogging("cut", logFile, false);
        if (setrlimit(RLIMIT_FSIZE, &size) != 0)
            _exit(6);
        logger->Log("after the cut");
        logger->startLogging("cut", logFile, true);
        logger->Log("logged");
        test_child::child_exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A start whose write is cut short keeps in the buffer only what did not reach the file: the next start writes the
// rest, so that each message is in the file once, in order. (First in this file: the child needs the logger as the
// process made it.)
TEST(Logger, StartCutShortBySizeLimitWritesEachMessageOnce)
{
    const size_t banner = bannerSize();
    const struct {
        const char* name;
        size_t limit;
    } cases[] = {
        {"in the banner", banner - 10},
        {"in the second buffered message", banner + bufferedBefore(1) + 7},
        {"before the line feed after the buffer", banner + bufferedBefore(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString logFile = folder.path() + "/cut.log";
        cutStartThenStartAgain(logFile, c.limit);
        if (HasFatalFailure())
            return;

        // The first start's bytes end at the limit; the second start's empty line and banner follow them.
        const std::string text = fileText(logFile);
        ASSERT_GT(text.size(), c.limit);
        ASSERT_EQ(text[c.limit], '\n');
        const std::vector<std::string> secondBanner = textLines(text.substr(c.limit + 1));
        ASSERT_GE(secondBanner.size(), 2u);
        EXPECT_TRUE(isLogLine(secondBanner[0], "(cut) Commenced logging at " +
                                                   secondBanner[0].substr(secondBanner[0].find(" at ") + 4)));
        EXPECT_TRUE(isBuildDateLine(secondBanner[1], "(cut) "));

        // Without the second start's banner, the messages read as written by one start.
        const size_t afterBanner = c.limit + 1 + secondBanner[0].size() + 1 + secondBanner[1].size() + 1;
        const std::string joined = text.substr(0, c.limit) + text.substr(afterBanner);
        const std::vector<std::string> lines = textLines(joined.substr(std::min(c.limit, banner)));
        if (lines.size() != 6u) {
            ADD_FAILURE() << lines.size() << " lines of messages:\n" << joined;
            continue;
        }
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(isLogLine(lines[i], kBuffered[i]));
        EXPECT_TRUE(isLogLine(lines[3], "(cut) after the cut"));
        EXPECT_EQ(lines[4], "");
        EXPECT_TRUE(isLogLine(lines[5], "(cut) logged"));
    }
}

// Runs the body in a child, with the logger as this process left it and standard error in `stderrFile`; the body's
// value is the child's exit status.
int exitOfChild(const QString& stderrFile, const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (!std::freopen(stderrFile.toUtf8().constData(), "w", stderr))
            _exit(90);
        test_child::child_exit(body());
    }
    int status = 0;
    if (child == -1 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// From here on, closing descriptor `fd` fails with EIO and leaves it open, as a network file system's close reports a
// write that failed after every byte was taken. (A filter of this process, read on a little-endian machine.)
bool failCloseOf(int fd)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{sizeof filter / sizeof filter[0], filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A start whose close fails after every byte was written keeps every buffered message, as none is known to have
// arrived, and says the close's reason; the next start writes them again. (Before the tests that end buffering.)
TEST(Logger, FailedCloseKeepsTheBufferedMessages)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString logFile = folder.path() + "/late.log";
    const QString errors = folder.path() + "/stderr.txt";
    constexpr int kNoFilter = 7;
    const int status = exitOfChild(errors, [&] {
        Bsc::Logger* logger = Bsc::Logger::instance();
        for (const char* message : kBuffered)
            logger->Log(message);
        const int next = ::open("/dev/null", O_RDONLY); // the descriptor the start's open will get
        if (next < 0 || ::close(next) != 0 || !failCloseOf(next))
            return kNoFilter;
        logger->startLogging("late", logFile, false);
        logger->startLogging("late", logFile, true);
        logger->Log("logged");
        return 0;
    });
    if (status == kNoFilter)
        GTEST_SKIP() << "no seccomp filter can be installed here";
    ASSERT_EQ(status, 0);
    EXPECT_EQ(fileText(errors), "Unable to write to log file '" + logFile.toStdString() + "': " +
                                    std::strerror(EIO) + "\nSwitching off error log.\n");

    // Each start: its banner, the three buffered messages and an empty line; the second start's follow an empty line.
    const std::vector<std::string> lines = fileLines(logFile);
    ASSERT_EQ(lines.size(), 14u) << fileText(logFile);
    for (size_t start : {0, 7}) {
        EXPECT_TRUE(isBuildDateLine(lines[start + 1], "(late) "));
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(isLogLine(lines[start + 2 + i], kBuffered[i]));
        EXPECT_EQ(lines[start + 5], "");
    }
    EXPECT_EQ(lines[6], "");
    EXPECT_TRUE(isLogLine(lines[13], "(late) logged"));
}

// Several threads log at once while the log buffers, while it is started under them, and while it writes to its
// file: every message reaches the file whole and once, each thread's in the order it logged them. (In a child, so
// that the logger buffers at first; before the tests that end buffering.)
TEST(Logger, ThreadsLoggingAtOnceLoseNoMessage)
{
    constexpr int kThreads = 4, kMessages = 1500, kStartAfter = 1000; // started once this many are logged
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString logFile = folder.path() + "/threads.log";
    const int status = exitOfChild(folder.path() + "/stderr.txt", [&] {
        Bsc::Logger* logger = Bsc::Logger::instance();
        std::atomic<int> logged{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kMessages; ++i) {
                    logger->Log("thread " + std::to_string(t) + " message " + std::to_string(i));
                    ++logged;
                }
            });
        while (logged < kStartAfter)
            std::this_thread::yield();
        logger->startLogging("threads", logFile, false);
        for (std::thread& thread : threads)
            thread.join();
        return logged == kThreads * kMessages ? 0 : 1;
    });
    ASSERT_EQ(status, 0);

    // The banner, the buffered messages, an empty line, then the rest.
    const std::vector<std::string> lines = fileLines(logFile);
    ASSERT_GE(lines.size(), size_t(2 + kThreads * kMessages + 1));
    std::vector<int> next(kThreads, 0);
    size_t messages = 0, empty = 0;
    for (size_t i = 2; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            ++empty;
            continue;
        }
        const size_t at = lines[i].find("thread ");
        int t = -1, n = -1;
        ASSERT_NE(at, std::string::npos) << lines[i];
        ASSERT_EQ(std::sscanf(lines[i].c_str() + at, "thread %d message %d", &t, &n), 2) << lines[i];
        ASSERT_TRUE(t >= 0 && t < kThreads) << lines[i];
        ASSERT_EQ(n, next[size_t(t)]) << "line " << i << ": " << lines[i];
        ++next[size_t(t)];
        ++messages;
    }
    EXPECT_EQ(messages, size_t(kThreads * kMessages));
    EXPECT_EQ(empty, 1u);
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
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to create directory " + blockedFolder.toStdString() + "\n");

    // A file that cannot be opened: the same.
    QDir(home.path()).mkpath("a-folder");
    testing::internal::CaptureStderr();
    logger->startLogging("tester", home.path() + "/a-folder", false);
    logger->Log("kept 3");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to open log file " + (home.path() + "/a-folder").toStdString() + ": " + std::strerror(EISDIR) +
                  "\n");

    // A file that takes no byte (a full disk): the same, in the words of a failed write.
    testing::internal::CaptureStderr();
    logger->startLogging("tester", "/dev/full", true);
    logger->Log("kept 4");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to write to log file '/dev/full': " + std::string(std::strerror(ENOSPC)) +
                  "\nSwitching off error log.\n");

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
    EXPECT_TRUE(isBuildDateLine(lines[2], "(tester) "));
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
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to write to log file '" + logFile.toStdString() +
                                                          "': " + std::strerror(EISDIR) +
                                                          "\nSwitching off error log.\n");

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
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to write to log file '" + logFile.toStdString() +
                                                          "': " + std::strerror(ENOSPC) +
                                                          "\nSwitching off error log.\n");

    // Off, buffering included: a later start writes its banner alone.
    ASSERT_TRUE(QFile::remove(logFile));
    logger->startLogging("full", logFile, false);
    logger->stopLogging();
    EXPECT_EQ(fileLines(logFile).size(), 2u);
}

std::atomic<bool> g_interrupted{false};

// Whether thread `tid` of this process sleeps in system call `call`.
bool sleepsIn(pid_t tid, long call)
{
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream stat(task + "/stat"), syscall(task + "/syscall");
    std::string status;
    long number = -1;
    std::getline(stat, status);
    syscall >> number;
    const size_t nameEnd = status.rfind(')'); // the state follows the command name, which may hold anything
    return nameEnd != std::string::npos && status.compare(nameEnd, 4, ") S ") == 0 && number == call;
}

// The log file is a FIFO, whose open waits for a reader: a signal caught while it waits (its handler without
// SA_RESTART) interrupts the open, which is tried again and gets the banner through once a reader comes.
TEST(Logger, OpenInterruptedBySignalIsTriedAgain)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fifo = folder.path() + "/fifo.log";
    const QString received = folder.path() + "/received.log";
    const QString errors = folder.path() + "/stderr.txt";
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    constexpr int kNeverSeenWaiting = 8;
    const int status = exitOfChild(errors, [&] {
        struct sigaction action {};
        action.sa_handler = [](int) { g_interrupted = true; };
        sigaction(SIGUSR1, &action, nullptr);
        const pid_t logging = pid_t(::syscall(SYS_gettid));
        const pthread_t loggingThread = pthread_self();
        int reader = -1;
        bool seenWaiting = false;
        std::thread interrupter([&] {
            for (int tries = 0; tries < 10000 && !seenWaiting; ++tries) {
                seenWaiting = sleepsIn(logging, SYS_openat);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (seenWaiting) {
                pthread_kill(loggingThread, SIGUSR1);
                while (!g_interrupted)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            reader = ::open(fifo.toUtf8().constData(), O_RDONLY | O_NONBLOCK);
        });
        Bsc::Logger::instance()->startLogging("fifo", fifo, false);
        interrupter.join();
        std::ofstream copy(received.toStdString(), std::ios::binary);
        char bytes[4096];
        for (ssize_t n; (n = ::read(reader, bytes, sizeof bytes)) > 0;)
            copy.write(bytes, n);
        return seenWaiting ? 0 : kNeverSeenWaiting;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(fileText(errors), "");
    const std::vector<std::string> lines = fileLines(received);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(isLogLine(lines[0], "(fifo) Commenced logging at " + lines[0].substr(lines[0].find(" at ") + 4)));
    EXPECT_TRUE(isBuildDateLine(lines[1], "(fifo) "));
}

TEST(Logger, StampAndPointerText)
{
    const QString plain = Bsc::Logger::stamp(false, "yyyy");
    EXPECT_TRUE(plain.contains(QRegularExpression("^\\d{4}$")));
    EXPECT_EQ(Bsc::Logger::stamp(true, "yyyy"), plain + " PID" + QString::number(getpid()));
    EXPECT_EQ(Bsc::Logger::toString(reinterpret_cast<void*>(123456)), QString("123456"));
}

// Children forked while other threads log to the file, the log held by one of them at many a fork: each child starts
// a log of its own and logs to it.
TEST(ForkAmidThreads, EachChildLogs)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path();
    Bsc::Logger* logger = Bsc::Logger::instance();
    const test_fork::LockCase cases[] = {
        {"the log written to its file", [&] { logger->startLogging("parent", path + "/parent.log", false); },
         [&] { logger->Log("a thread of the parent"); },
         [&] {
             const QString own = path + "/child-" + QString::number(getpid()) + ".log";
             logger->startLogging("child", own, false);
             logger->Log("from the child");
             const std::vector<std::string> lines = fileLines(own);
             return lines.size() == 3 && isLogLine(lines[2], "(child) from the child");
         }},
    };
    EXPECT_EQ(test_fork::children_forked_amid_busy_threads({std::begin(cases), std::end(cases)}), "");
}

} // namespace
