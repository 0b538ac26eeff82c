// Replacing files in a child made by fork while the parent's threads make, rename and remove theirs: the child
// does as its parent does, a trapped signal ends it, and the files it inherited open stay its parent's.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/replacing_file.h"
#include "support/child_ended.h"
#include "support/child_exit.h"
#include "support/sanitizer_build.h"
#include "tests/host/lenshost_runner.h"

namespace {

// The signals coreutils' sort and csplit trap around their temporary files.
const int kTrapped[] = {SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU};

enum class Act {
    Commit,         // opens a file of its own, writes it and commits it
    Signal,         // opens a file of its own, then SIGTERM
    AskThenSignal,  // calls removeOnInterrupt, opens a file of its own, then SIGTERM
    CommitInherited // commits the parent's file it inherited open
};

// Why a child failed, by its exit status.
const char* const kChildFailures[] = {
    "",
    "its trapped signals were held back",
    "the inherited file's commit was not refused",
    "the inherited file's commit was refused in other words",
    "its file could not be opened or written",
    "its commit failed",
    "it outlived SIGTERM",
};

// What the child does, in the child: its exit status.
int actInChild(Act act, const std::string& path, hostsim::ReplacingFile& inherited, const std::string& refusal) {
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    for (int signal : kTrapped)
        if (sigismember(&blocked, signal)) return 1;
    std::string error;
    if (act == Act::CommitInherited) {
        if (inherited.commit(&error)) return 2;
        return error == refusal ? 0 : 3;
    }
    if (act == Act::AskThenSignal) hostsim::ReplacingFile::removeOnInterrupt("test");
    hostsim::ReplacingFile file;
    if (!file.open(path, &error) || write(file.descriptor(), "child", 5) != 5) return 4;
    if (act == Act::Commit) return file.commit(&error) ? 0 : 5;
    raise(SIGTERM);
    return 6;
}

bool temporaryIn(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    bool found = false;
    for (const struct dirent* entry; listing && !found && (entry = readdir(listing));)
        found = std::strstr(entry->d_name, ".lenshost-") != nullptr;
    if (listing) closedir(listing);
    return found;
}

} // namespace

// The parent (itself a child of the test, which it leaves as it was) asks for removal on signals, keeps a file of
// its own open, and opens and discards files on 8 threads without pause, so that one of them holds the list of
// files a signal removes at many a fork. Children forked a few milliseconds apart each act once. Every case's child
// allocates (a file's names), and under a sanitizer a child forked amid threads may find its runtime's own locks
// held (ASan's stack depot, taken by the parent's threads' allocations; ThreadSanitizer ends a child that starts a
// thread): the test runs only without one.
TEST(ReplacingFileFork, ChildrenForkedAmidTheParentsThreadsReplaceFilesAsItDoes) {
    if (test_build::kThreadSanitizer || test_build::kAddressSanitizer)
        GTEST_SKIP() << "a child forked amid threads allocates, and a sanitizer's runtime may hold its own locks there";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    const struct {
        const char* name;
        Act act;
        int endedBy; // the signal expected to end the child, or 0 for an exit with status 0
    } kCases[] = {
        {"commit", Act::Commit, 0},
        {"signal", Act::Signal, SIGTERM},
        {"ask-then-signal", Act::AskThenSignal, SIGTERM},
        {"commit-inherited", Act::CommitInherited, 0},
    };
    constexpr int kForks = 12;
    std::string said;
    const int status = childStatus(
        [&](std::string* text) {
            hostsim::ReplacingFile::removeOnInterrupt("test");
            const std::string kept = s + "kept.png";
            hostsim::ReplacingFile keptFile;
            if (!keptFile.open(kept, text) || write(keptFile.descriptor(), "parent", 6) != 6) return false;
            const std::string refusal = "cannot write " + kept + ": its temporary file " + keptFile.temporaryPath() +
                                        " was made by the process this one was forked from, which puts it under "
                                        "the name or removes it; " + kept + " was not changed";
            if (mkdir((s + "churned").c_str(), 0755) != 0) return *text = "no folder", false;
            std::atomic<bool> stop{false};
            std::vector<std::thread> churn;
            for (int t = 0; t < 8; ++t)
                churn.emplace_back([&, t] {
                    hostsim::ReplacingFile file;
                    std::string error;
                    while (!stop.load())
                        if (file.open(s + "churned/" + std::to_string(t) + ".png", &error)) file.discard();
                });
            for (const auto& c : kCases) {
                const std::string folder = s + c.name;
                if (mkdir(folder.c_str(), 0755) != 0) return *text = "no folder", false;
                for (int i = 0; i < kForks; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    const std::string path = folder + "/" + std::to_string(i) + ".png";
                    const pid_t child = fork();
                    if (child == 0) test_child::child_exit(actInChild(c.act, path, keptFile, refusal));
                    const int ended = child > 0 ? test_fork::ended_within(child, 10) : -2;
                    const std::string label = std::string(c.name) + ", fork " + std::to_string(i) + ": ";
                    if (ended == -2) *text += label + "no fork\n";
                    else if (ended == -1) *text += label + "still alive 10 s after the fork\n";
                    else if (WIFEXITED(ended) && WEXITSTATUS(ended) > 0 && WEXITSTATUS(ended) < 7)
                        *text += label + kChildFailures[WEXITSTATUS(ended)] + "\n";
                    else if (c.endedBy ? !WIFSIGNALED(ended) || WTERMSIG(ended) != c.endedBy
                                       : !WIFEXITED(ended) || WEXITSTATUS(ended) != 0)
                        *text += label + "ended with status " + std::to_string(ended) + "\n";
                    else if (c.act == Act::Commit && contents(path) != "child")
                        *text += label + "its file holds \"" + contents(path) + "\"\n";
                    else if (c.act != Act::Commit && exists(path))
                        *text += label + "a file was put under the name\n";
                    if (!text->empty()) break;
                }
                // The child's remover removes its own temporary files.
                if (c.act == Act::AskThenSignal && temporaryIn(folder))
                    *text += std::string(c.name) + ": a temporary file was left behind\n";
                if (!text->empty()) break;
            }
            stop = true;
            for (std::thread& t : churn) t.join();
            // No child removed or renamed the parent's file: it is still there to be committed.
            std::string error;
            if (!keptFile.commit(&error)) *text += "the parent's commit: " + error + "\n";
            else if (contents(kept) != "parent") *text += "the parent's file holds \"" + contents(kept) + "\"\n";
            return text->empty();
        },
        &said);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, "");
}

// removeOnInterrupt called once other threads run: one allocates and frees without pause, four fork without pause. A
// trapped signal sent to the allocating thread pauses it in its handler, maybe inside the allocator, whose locks a
// fork takes after the fork handlers: the remover waits for no fork, removes the file and ends the process by the
// signal. Ten processes.
TEST(ReplacingFileFork, ASignalAmidForksEndsTheProcessWithItsFilesRemoved) {
    if (test_build::kSanitized)
        GTEST_SKIP() << "a sanitizer's allocator keeps locks of its own, which a fork in its turn waits for";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    for (int round = 0; round < 10; ++round) {
        const std::string folder = scratch.path + "/" + std::to_string(round);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        std::fflush(nullptr);
        const pid_t process = fork();
        if (process == 0) {
            std::atomic<pid_t> allocator{0};
            std::thread allocating([&] {
                allocator = pid_t(syscall(SYS_gettid));
                for (size_t n = 0;; ++n) {
                    void* block = std::malloc(4096 * (1 + n % 16)); // past the per-thread cache: the arena's lock
                    if (block) static_cast<volatile char*>(block)[0] = 1;
                    std::free(block);
                }
            });
            std::vector<std::thread> forking;
            for (int t = 0; t < 4; ++t)
                forking.emplace_back([] {
                    for (;;) {
                        const pid_t child = fork();
                        if (child == 0) _exit(0);
                        if (child > 0) waitpid(child, nullptr, 0);
                    }
                });
            while (allocator.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            hostsim::ReplacingFile::removeOnInterrupt("test");
            hostsim::ReplacingFile file;
            std::string error;
            if (!file.open(folder + "/out.png", &error)) _exit(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            syscall(SYS_tgkill, getpid(), allocator.load(), SIGTERM);
            for (;;) pause();
        }
        const int status = test_fork::ended_within(process, 10);
        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
            << "round " << round << ": status " << status << " (-1: alive 10 s after its fork)";
        EXPECT_FALSE(temporaryIn(folder)) << "round " << round << ": its temporary file was left";
    }
}
