// The signals that end a run remove its temporary file, whenever they come: mid-render, or the instant the file
// is made. Signals lenshost finds ignored when it starts stay ignored, as shells and coreutils leave them:
// `nohup lenshost` outlives a hangup, and `lenshost &` in a script the terminal's interrupt. A temporary file that
// cannot be removed is named, whether a signal or the run's own end finds it so.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_ended.h"
#include "support/child_exit.h"
#include "host/replacing_file.h"
#include "tests/host/lenshost_runner.h"

namespace {

// The signals coreutils' sort and csplit trap around their temporary files.
const int kTrapped[] = {SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU};

const char* const kFrames = "100"; // a render long enough to be interrupted

// Whether a temporary file of lenshost's lies in `folder`: the output is open, and the frames render next.
bool temporaryIn(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    bool found = false;
    for (const struct dirent* entry; listing && !found && (entry = readdir(listing));)
        found = std::strstr(entry->d_name, ".lenshost-") != nullptr;
    if (listing) closedir(listing);
    return found;
}

// How a child process ended, in words.
std::string ending(int status) {
    return WIFSIGNALED(status) ? std::string("ended by ") + strsignal(WTERMSIG(status))
                               : "exit " + std::to_string(WEXITSTATUS(status));
}

// Starts a render of `frames` frames to `out` in a child, its output and error on /dev/null, no core file written
// and every signal as at a fresh start (none ignored, none blocked); `before` runs in the child then, and `nohup`
// runs lenshost through nohup.
// Whether user `uid` may run lenshost and load the module (a build under a folder of mode 0700 is out of its reach).
bool reachableBy(uid_t uid) {
    const pid_t child = fork();
    if (child == 0) {
        const bool reached = setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0 &&
                             access(LENSHOST, X_OK) == 0 && access(TERVO_LENS_MODULE, R_OK) == 0;
        test_child::child_exit(reached ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

pid_t startRender(const std::string& out, const char* frames, const std::function<void()>& before = [] {},
                  bool nohup = false) {
    const pid_t child = fork();
    if (child != 0) return child;
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1), dup2(null, 2);
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (const int signal : kTrapped) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    before();
    const char* const arguments[] = {"nohup", LENSHOST, "--module", TERVO_LENS_MODULE, "--quiet", "--chart", "smooth",
                                     "--size", "960x540", "--frames", frames, "--set", "Type=2-Parameter", "--set",
                                     "RadialK1=0.1", "--set", "FilmBackWidth=36", "--set", "FilmBackHeight=20.25",
                                     "--output", out.c_str(), nullptr};
    if (nohup) execvp("nohup", const_cast<char* const*>(arguments));
    execv(LENSHOST, const_cast<char* const*>(arguments + 1));
    _exit(127);
}

// Waits until a render has made its temporary file in `folder`; false when it ended first.
bool waitForTemporary(pid_t render, const std::string& folder) {
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!temporaryIn(folder) && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return waitpid(render, &status, WNOHANG) == 0;
}

// A folder of its own for one signal's render, in `scratch`, with the output's name in it and, where `old` is given,
// an old file of those bytes under that name.
struct SignalFolder {
    SignalFolder(const std::string& scratch, int signal, const char* old = nullptr)
        : name(strsignal(signal)), folder(scratch + "/" + std::to_string(signal)), out(folder + "/out.png"),
          made(mkdir(folder.c_str(), 0755) == 0) {
        if (made && old) putFile(out, old);
    }
    std::string name, folder, out;
    bool made;
};

// Waits for a render that `signal` must end, then checks that its folder holds the old output alone, unchanged.
void expectEndedBySignalWithTheOldFile(pid_t child, int signal, const SignalFolder& run) {
    const std::string &name = run.name, &folder = run.folder, &out = run.out;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child) << name;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << name << ": " << ending(status);
    EXPECT_EQ(capture("ls -A " + folder), "out.png\n") << name;
    EXPECT_EQ(contents(out), "old") << name;
}

} // namespace

// Each trapped signal, sent mid-render, ends lenshost by that signal with its temporary file removed and the old
// file as it was.
TEST(LenshostSignals, EachTrappedSignalRemovesTheTemporaryFile) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    for (const int signal : kTrapped) {
        const SignalFolder run(scratch.path, signal, "old");
        ASSERT_TRUE(run.made) << run.name;
        const pid_t child = startRender(run.out, kFrames);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(waitForTemporary(child, run.folder)) << run.name << ": lenshost ended before the signal was sent";
        ASSERT_EQ(kill(child, signal), 0) << run.name;
        expectEndedBySignalWithTheOldFile(child, signal, run);
    }
}

// A signal that comes as the temporary file is made, before lenshost could note it for removal, waits until it
// is noted: nothing is left. The signal is raised on the return of the openat that made the file, by a library
// loaded into lenshost.
TEST(LenshostSignals, ASignalAsTheTemporaryFileIsMadeLeavesNothing) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    for (const int signal : kTrapped) {
        const SignalFolder run(scratch.path, signal, "old");
        ASSERT_TRUE(run.made) << run.name;
        const pid_t child = startRender(run.out, "1", [signal] {
            setenv("LD_PRELOAD", SIGNAL_AT_BIRTH, 1);
            setenv("TERVO_SIGNAL_AT_BIRTH", std::to_string(signal).c_str(), 1);
            // A sanitizer's runtime wants to be loaded first; the preloaded library is loaded before it.
            const char* asan = std::getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
        });
        ASSERT_GT(child, 0);
        expectEndedBySignalWithTheOldFile(child, signal, run);
    }
}

TEST(LenshostSignals, SignalsIgnoredAtStartStayIgnored) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    for (const int signal : kTrapped) {
        const SignalFolder run(scratch.path, signal);
        ASSERT_TRUE(run.made) << run.name;
        const std::string &name = run.name, &folder = run.folder, &out = run.out;
        // nohup ignores the hangup itself; the others are ignored as a shell ignores them for a background job.
        const pid_t child = startRender(
            out, kFrames, [signal] { ::signal(signal, signal == SIGHUP ? SIG_DFL : SIG_IGN); }, signal == SIGHUP);
        ASSERT_GT(child, 0);
        // Sent mid-render: once the output is open, while the frames render.
        ASSERT_TRUE(waitForTemporary(child, folder)) << name << ": lenshost ended before the signal was sent";
        ASSERT_EQ(kill(child, signal), 0) << name;
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child) << name;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": " << ending(status);
        EXPECT_EQ(capture("ls -A " + folder), "out.png\n") << name;
    }
}

namespace {

// The lines of `text`, sorted.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

// Threads keep opening, writing, committing and discarding files in one folder, each with one more held open in
// another, when a signal is sent to the process from outside, at instants spread over the churn: every temporary
// file is removed. Where the folder of those held was made unsearchable (by its owner: root searches any folder,
// so the files are made as another user), the signal names each of them instead, and nothing else.
TEST(LenshostSignals, FilesMadeOnThreadsAtOnceAreAllRemovedOrNamed) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
    constexpr int kThreads = 16;
    const uid_t kWriter = 4242;
    const bool root = geteuid() == 0;
    const std::string held = scratch.path + "/held", churned = scratch.path + "/churned";
    const std::string errors = scratch.path + "/errors";
    for (int round = 0; round < 30; ++round) {
        const bool locked = round % 3 == 2;
        ASSERT_EQ(std::system(("rm -rf " + held + " " + churned + " && mkdir " + held + " " + churned).c_str()), 0);
        if (root) {
            ASSERT_EQ(chown(held.c_str(), kWriter, kWriter), 0);
            ASSERT_EQ(chown(churned.c_str(), kWriter, kWriter), 0);
        }
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
            if (fd < 0 || dup2(fd, 2) != 2) _exit(126);
            if (root && (setresgid(kWriter, kWriter, kWriter) != 0 || setresuid(kWriter, kWriter, kWriter) != 0))
                _exit(126);
            hostsim::ReplacingFile::removeOnInterrupt("test");
            std::atomic<int> holding{0};
            for (int t = 0; t < kThreads; ++t)
                std::thread([&, t] {
                    hostsim::ReplacingFile kept, file;
                    std::string error;
                    if (kept.open(held + "/" + std::to_string(t) + ".png", &error)) ++holding;
                    for (unsigned k = 0;; ++k) {
                        if (file.descriptor() >= 0) {
                            const std::string said = k % 2 ? (file.commit(&error) ? "" : error) : file.discard();
                            if (!said.empty()) (void)!write(2, (said + "\n").c_str(), said.size() + 1);
                        }
                        if (file.open(churned + "/" + std::to_string(t) + ".png", &error))
                            (void)!write(file.descriptor(), "bytes", 5);
                    }
                }).detach();
            while (holding.load() < kThreads) {
            }
            if (locked && chmod(held.c_str(), 0655) != 0) _exit(125);
            (void)!write(ready[1], "r", 1);
            for (;;) pause();
        }
        ASSERT_GT(child, 0);
        close(ready[1]);
        char byte;
        const bool churning = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(round * 331 % 5000));
        kill(child, SIGTERM);
        const int status = test_fork::ended_within(child, 20);
        ASSERT_EQ(chmod(held.c_str(), 0755), 0);
        ASSERT_TRUE(churning) << "round " << round << ": the child ended before the signal, " << ending(status);
        ASSERT_NE(status, -1) << "round " << round << ": the child outlived SIGTERM by 20 s";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "round " << round << ": " << ending(status);
        const std::vector<std::string> churnedLeft = sortedLines(capture("ls -A " + churned));
        EXPECT_EQ(std::count_if(churnedLeft.begin(), churnedLeft.end(),
                                [](const std::string& name) { return name.find(".lenshost-") != std::string::npos; }),
                  0)
            << "round " << round;
        const std::vector<std::string> left = sortedLines(capture("ls -A " + held));
        std::string named;
        for (const std::string& name : left)
            named += "test: warning: the temporary file " + held + "/" + name + " could not be removed (" +
                     std::strerror(EACCES) + ") and is left behind\n";
        EXPECT_EQ(left.size(), locked ? size_t(kThreads) : 0) << "round " << round;
        // In the order the signal found them, which is not the listing's.
        EXPECT_EQ(sortedLines(contents(errors)), sortedLines(named)) << "round " << round;
    }
}

// A signal the kernel sends to one thread, not to the process: a write into a pipe no one reads, on a thread that
// was running before the signals were trapped. It ends the run by that signal, with the temporary file of another
// thread removed.
TEST(LenshostSignals, ABrokenPipeOnAnyThreadEndsTheRunWithTheFilesRemoved) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    std::string said;
    const int status = childStatus(
        [&](std::string* text) {
            ::signal(SIGPIPE, SIG_DFL);
            int pipeEnds[2];
            if (pipe(pipeEnds) != 0) return *text = "no pipe", false;
            close(pipeEnds[0]);
            std::atomic<bool> go{false};
            std::thread writer([&] {
                while (!go.load()) {
                }
                (void)!write(pipeEnds[1], "x", 1);
            });
            hostsim::ReplacingFile::removeOnInterrupt("test");
            hostsim::ReplacingFile file;
            std::string error;
            if (!file.open(scratch.path + "/out.png", &error)) return *text = error, false;
            go = true;
            writer.join();
            return *text = "outlived the broken pipe", false;
        },
        &said);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << ending(status) << ": " << said;
    EXPECT_EQ(capture("ls -A " + scratch.path), "");
}

// The output's folder made unsearchable by its owner while the frames render (chmod 0655 or 0000): the run ends by
// itself with the real reason, never "moved or replaced", and names the temporary file it can neither tell from
// another file nor remove. Root searches any folder: lenshost then runs as another user.
TEST(LenshostSignals, AFolderMadeUnsearchableMidRenderIsToldAsItIs) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const uid_t kWriter = 4242;
    const bool root = geteuid() == 0;
    if (root && !reachableBy(kWriter))
        GTEST_SKIP() << "lenshost and the module lie in a folder that another user cannot search (a build in a "
                        "private folder)";
    ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
    const std::string errors = scratch.path + "/errors";
    const struct {
        const char* name;
        mode_t mode;
    } kModes[] = {{"0655", 0655}, {"0000", 0000}};
    for (const auto& m : kModes) {
        const std::string label = std::string("folder ") + m.name;
        const std::string folder = scratch.path + "/" + m.name, out = folder + "/out.png";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        putFile(out, "old");
        if (root) {
            ASSERT_EQ(chown(folder.c_str(), kWriter, kWriter), 0);
            ASSERT_EQ(chown(out.c_str(), kWriter, kWriter), 0);
        }
        const pid_t child = startRender(out, "200", [&] {
            const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 2) != 2) _exit(126);
            if (root && (setresgid(kWriter, kWriter, kWriter) != 0 || setresuid(kWriter, kWriter, kWriter) != 0))
                _exit(126);
        });
        ASSERT_GT(child, 0);
        ASSERT_TRUE(waitForTemporary(child, folder)) << label << ": lenshost ended before the folder changed";
        ASSERT_EQ(chmod(folder.c_str(), m.mode), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << label << ": " << ending(status);
        const std::string listing = capture("ls -A " + folder);
        const size_t cut = listing.find('\n');
        ASSERT_EQ(listing.substr(cut + 1), "out.png\n") << label;
        const std::string temporary = folder + "/" + listing.substr(0, cut);
        // The last line: the render's own warning (its size mode) comes first.
        const std::string said = contents(errors);
        EXPECT_EQ(said.substr(said.rfind('\n', said.size() - 2) + 1),
                  "lenshost: cannot write " + out + ": permission denied for the folder " + folder + "; " + out +
                      " was not changed; the temporary file " + temporary + " could not be removed (" +
                      std::strerror(EACCES) + ") and is left behind\n")
            << label;
        EXPECT_EQ(contents(out), "old") << label;
    }
}
