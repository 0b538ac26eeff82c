// The lifetime of a looked-up message: lookups made while a thread ends, and a module holding the register that
// unloads after its threads have looked up messages.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "support/child_exit.h"
#include "vekmath/common/vek_err.h"

namespace {

// Longer than the failure before it, so that a copy made for that one has to grow.
const char kLastWords[] = "a failure reported as the thread ends, with a message longer than the one before";
char g_read_at_the_end[sizeof kLastWords + 32];

void reporter_reading_the_message() {
    const char* message = nullptr;
    if (vek_err_get_error(1, nullptr, nullptr, nullptr, nullptr, &message, nullptr) == 0 && message)
        std::snprintf(g_read_at_the_end, sizeof g_read_at_the_end, "%s", message);
}

void report_last_words() { vek_err_raise("cleanup", VEK_ERR_FAILURE, "thread_end", 1, kLastWords); }

pthread_key_t g_key;
void report_from_key_destructor(void*) { report_last_words(); }

// Made before the thread's first lookup, so destroyed after anything that lookup made.
struct ReportsWhenDestroyed {
    ~ReportsWhenDestroyed() { report_last_words(); }
};
thread_local ReportsWhenDestroyed t_reports_when_destroyed;

enum class LastReport { from_key_destructor, from_early_thread_local };

struct ThreadEnd {
    const char* name;
    LastReport from;
    bool reading; // a reporter that looks the message up, else the default reporter
};

// Runs in a child: a thread reports an ordinary failure, which looks its message up, and then reports another as
// it ends. Exit status 0 when the thread ended normally and a reading reporter read the last message whole.
int end_a_thread(const ThreadEnd& c) {
    vek_err_set_trace(0);
    if (c.reading) {
        vek_err_set_reporter(reporter_reading_the_message);
    } else if (!std::freopen("/dev/null", "w", stderr)) {
        return 4;
    }
    if (pthread_key_create(&g_key, report_from_key_destructor) != 0) return 5;
    std::thread worker([&c] {
        if (c.from == LastReport::from_key_destructor) pthread_setspecific(g_key, &g_key);
        else (void)&t_reports_when_destroyed;
        vek_err_raise("work", VEK_ERR_FAILURE, "thread_end", 2, "an ordinary failure");
    });
    worker.join();
    return !c.reading || std::strcmp(g_read_at_the_end, kLastWords) == 0 ? 0 : 3;
}

std::string how_it_ended(int status) {
    return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                               : "exit " + std::to_string(WEXITSTATUS(status));
}

TEST(ErrorRegisterLifetime, FailureReportedWhileAThreadEnds) {
    const ThreadEnd cases[] = {
        {"key destructor, default reporter", LastReport::from_key_destructor, false},
        {"key destructor, reading reporter", LastReport::from_key_destructor, true},
        {"thread_local made before the first lookup, reading reporter", LastReport::from_early_thread_local, true},
    };
    for (const ThreadEnd& c : cases) {
        SCOPED_TRACE(c.name);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) test_child::child_exit(end_a_thread(c));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(how_it_ended(status), "exit 0");
    }
}

// The effect carries the register and is unloaded by its host while the host's threads live on: after a lookup on
// the main thread and on a thread still running, dlclose unmaps it.
TEST(ErrorRegisterLifetime, ModuleUnloadsWhileThreadsThatLookedUpLive) {
    void* module = dlopen(VEK_ERR_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using LookUp = int (*)();
    const auto look_up = reinterpret_cast<LookUp>(dlsym(module, "look_up_a_message"));
    ASSERT_NE(look_up, nullptr) << dlerror();
    EXPECT_EQ(look_up(), 1);

    std::mutex lock;
    std::condition_variable changed;
    int worker_found = -1;
    bool unloaded = false;
    std::thread worker([&] {
        const int found = look_up();
        std::unique_lock<std::mutex> hold(lock);
        worker_found = found;
        changed.notify_all();
        changed.wait(hold, [&] { return unloaded; });
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return worker_found != -1; });
    }
    EXPECT_EQ(worker_found, 1);
    EXPECT_EQ(dlclose(module), 0);
    void* still_loaded = dlopen(VEK_ERR_MODULE, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still_loaded, nullptr);
    if (still_loaded) dlclose(still_loaded);
    {
        std::lock_guard<std::mutex> hold(lock);
        unloaded = true;
    }
    changed.notify_all();
    worker.join();
}

} // namespace
