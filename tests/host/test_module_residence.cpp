// The effect module stays resident once loaded, by its own link: a host may unload it, with threads that used it
// still running, and load it again.
#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include <string>

#include "lenshost_runner.h"

namespace {

TEST(ModuleResidence, LinkedToStayLoaded) {
    void* module = dlopen(TERVO_LENS_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(module, RTLD_DI_LINKMAP, &map), 0) << dlerror();
    ElfW(Xword) flags = 0;
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry)
        if (entry->d_tag == DT_FLAGS_1) flags = entry->d_un.d_val;
    EXPECT_NE(flags & DF_1_NODELETE, 0u) << "DT_FLAGS_1 of the module's dynamic section: " << flags;
    dlclose(module);
}

// In a process of its own, which loads no Qt but through the module, so that a crash as its threads end shows.
TEST(ModuleResidence, UnloadedAndLoadedAgainWhileItsThreadsLive) {
    const Outcome run = runCommand(std::string(RELOAD_ON_THREADS) + " " + TERVO_LENS_MODULE);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
}

} // namespace
