// The suite handler.
#include "plugins/tervoLens/suite_handler.h"

namespace plugin {

// Acquires host suites by name and version and pairs each acquisition with a release. The
// accessors generated from the suite table fill a slot on first use and return the same pointer
// afterwards, and the destructor releases just the filled slots. Pointers from an accessor must
// therefore not outlive the handler. The static functions serve callers that manage a suite's
// lifetime themselves.
SuiteHandler::SuiteHandler(const EH_BasicSuite* basicSuite) : m_basicSuite(basicSuite) {
    if (!basicSuite || !basicSuite->acquire_suite || !basicSuite->release_suite) throw MissingSuiteError();
}

SuiteHandler::~SuiteHandler() {
#define TERVO_RELEASE_SUITE(slot, Record, name, version) \
    if (m_##slot) releaseSuite(m_basicSuite, name, version);
    TERVO_HOST_SUITE_TABLE(TERVO_RELEASE_SUITE)
#undef TERVO_RELEASE_SUITE
}

#define TERVO_DEFINE_SUITE_ACCESSOR(slot, Record, name, version)                                        \
    const Record* SuiteHandler::slot##Suite() {                                                         \
        if (!m_##slot) m_##slot = static_cast<const Record*>(acquireSuite(m_basicSuite, name, version)); \
        return m_##slot;                                                                                \
    }
TERVO_HOST_SUITE_TABLE(TERVO_DEFINE_SUITE_ACCESSOR)
#undef TERVO_DEFINE_SUITE_ACCESSOR

const void* SuiteHandler::acquireSuite(const EH_BasicSuite* basicSuite, const char* name, int32_t version) {
    // Repeats the constructor's check because static callers come here without a handler.
    if (!basicSuite || !basicSuite->acquire_suite || !basicSuite->release_suite) throw MissingSuiteError();
    const void* suite = nullptr;
    const EH_Err err = basicSuite->acquire_suite(name, version, &suite);
    if (err != EH_ERR_NONE || !suite) throw MissingSuiteError(); // a refusal acquired nothing
    return suite;
}

// The basic suite is not checked here, so it must be one that acquireSuite has already accepted.
void SuiteHandler::releaseSuite(const EH_BasicSuite* basicSuite, const char* name, int32_t version) noexcept {
    basicSuite->release_suite(name, version); // a refused release leaves nothing for us to do
}

} // namespace plugin
