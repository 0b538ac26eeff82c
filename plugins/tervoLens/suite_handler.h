// Host suites acquired by name and version through the basic suite, each on first use, all released when the
// handler goes.
#pragma once

#include <stdexcept>

#include "host/effect_host.h"

namespace plugin {

// "Missing suite error.": the host has no basic suite, or refused a suite.
class MissingSuiteError : public std::runtime_error {
public:
    MissingSuiteError() : std::runtime_error("Missing suite error.") {}
};

// slot, record type, name, version
#define TERVO_HOST_SUITE_TABLE(X)                                                            \
    X(ansi, EH_AnsiSuite1, EH_ANSI_SUITE_NAME, EH_ANSI_SUITE_VERSION)                       \
    X(handle, EH_HandleSuite2, EH_HANDLE_SUITE_NAME, EH_HANDLE_SUITE_VERSION)

class SuiteHandler {
public:
    // A null basic suite raises the missing-suite error.
    explicit SuiteHandler(const EH_BasicSuite* basicSuite);
    ~SuiteHandler();
    SuiteHandler(const SuiteHandler&) = delete;
    SuiteHandler& operator=(const SuiteHandler&) = delete;

#define TERVO_DECLARE_SUITE_ACCESSOR(slot, Record, name, version) const Record* slot##Suite();
    TERVO_HOST_SUITE_TABLE(TERVO_DECLARE_SUITE_ACCESSOR)
#undef TERVO_DECLARE_SUITE_ACCESSOR

    // Acquires a suite directly; raises the missing-suite error on an error code or no suite. The caller
    // releases it with releaseSuite.
    static const void* acquireSuite(const EH_BasicSuite* basicSuite, const char* name, int32_t version);
    static void releaseSuite(const EH_BasicSuite* basicSuite, const char* name, int32_t version) noexcept;

private:
    const EH_BasicSuite* m_basicSuite;
#define TERVO_DECLARE_SUITE_SLOT(slot, Record, name, version) const Record* m_##slot = nullptr;
    TERVO_HOST_SUITE_TABLE(TERVO_DECLARE_SUITE_SLOT)
#undef TERVO_DECLARE_SUITE_SLOT
};

} // namespace plugin
