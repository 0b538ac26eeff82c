// Signals lenshost finds ignored when it starts stay ignored, as shells and coreutils leave them: `nohup lenshost`
// outlives a hangup, and `lenshost &` in a script the terminal's interrupt.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "tests/host/lenshost_runner.h"

namespace {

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

} // namespace

TEST(LenshostSignals, SignalsIgnoredAtStartStayIgnored) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string out = scratch.path + "/out.png";
    for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) {
        const std::string name = strsignal(signal);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1), dup2(null, 2);
            const char* const arguments[] = {"nohup", LENSHOST, "--module", TERVO_LENS_MODULE, "--quiet", "--chart",
                                             "smooth", "--size", "960x540", "--frames", kFrames, "--set",
                                             "Type=2-Parameter", "--set", "RadialK1=0.1", "--set", "FilmBackWidth=36",
                                             "--set", "FilmBackHeight=20.25", "--output", out.c_str(), nullptr};
            // nohup ignores the hangup itself; the others are ignored as a shell ignores them for a background job.
            if (signal == SIGHUP) execvp("nohup", const_cast<char* const*>(arguments));
            ::signal(signal, SIG_IGN);
            execv(LENSHOST, const_cast<char* const*>(arguments + 1));
            _exit(127);
        }
        // Sent mid-render: once the output is open, while the frames render.
        const auto start = std::chrono::steady_clock::now();
        while (!temporaryIn(scratch.path) && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << name << ": lenshost ended before the signal was sent";
        ASSERT_EQ(kill(child, signal), 0) << name;
        ASSERT_EQ(waitpid(child, &status, 0), child) << name;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << name << ": " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit")
            << " status " << status;
        EXPECT_EQ(capture("ls -A " + scratch.path), "out.png\n") << name;
        std::remove(out.c_str());
    }
}
