// The stand-in host's worlds, parameters, ledger and fault knobs in children made by fork while other threads of the
// parent call them: each child calls them too and gets its answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/stand_in_host.h"
#include "support/fork_amid_threads.h"

namespace {

using hostsim::Host;
using hostsim::HostWorld;

// The id 1 is what amountAt asks for and "Amount" is the name setParam is given. The braces zero
// the fields not set here, and the maximum of 10 leaves room for the 5 and 7 the test sets.
EH_ParamDef amountSlider() {
    EH_ParamDef def{};
    def.id = 1;
    def.kind = EH_PARAM_FLOAT_SLIDER;
    std::strcpy(def.name, "Amount");
    def.u.float_slider.valid_max = def.u.float_slider.slider_max = 10;
    return def;
}

// A refused lookup gives -1, which no test value equals, so a failure cannot pass for a stored
// amount.
double amountAt(Host& host, int32_t time) {
    EH_ParamDef def{};
    return host.paramValue(1, time, &def) ? def.u.float_slider.value : -1;
}

TEST(ForkAmidThreads, EachChildCallsTheHost) {
    Host host;
    std::string error;
    std::unique_ptr<hostsim::Frame> frame;
    // Compares addresses, so a lookup that ends at some other world does not count.
    const auto known = [](const HostWorld& world) {
        const HostWorld* found = nullptr;
        return hostsim::knownWorld(&world.world, &found) && found == &world;
    };
    const test_fork::LockCase cases[] = {
        {"worlds", [&] { frame = host.prepareFrame(hostsim::FrameSetup(), 4, 4, 8, &error); },
         [&] { known(frame->input); },
         [&] {
             // The child registers a world of its own, then looks up both that one and the one
             // made earlier. The null test comes first because known needs own->input.
             std::unique_ptr<hostsim::Frame> own = host.prepareFrame(hostsim::FrameSetup(), 4, 4, 8, &error);
             return own && known(own->input) && known(frame->input);
         }},
        {"parameters", [&] { host.receiveParam(amountSlider()); },
         [&] {
             host.setParam("Amount", "5", &error, 3);
             amountAt(host, 3);
         },
         [&] {
             // Value 7 at time 4 differs from the 5 at time 3, so an answer left from the other
             // setting fails.
             return host.setParam("Amount", "7", &error, 4) && amountAt(host, 4) == 7 && host.definitions().size() == 1;
         }},
        {"ledger", nullptr,
         [&] {
             host.ledger().count(&hostsim::LedgerTotals::calls);
             host.ledger().checkout({1, 0, 1, 24});
         },
         [&] {
             // The total at this point depends on how often the ledger was called before, so the
             // check is for one more than that.
             const int64_t calls = host.ledger().totals().calls;
             host.ledger().count(&hostsim::LedgerTotals::calls);
             host.ledger().problem("the child's");
             return host.ledger().totals().calls == calls + 1 && host.ledger().problems().back() == "the child's";
         }},
        {"fault knobs", [&] { host.faults().add({hostsim::Knob::Print, 0, 5}); },
         [&] {
             EH_Err code = 0;
             host.faults().fire(hostsim::Knob::Print, &code);
         },
         [&] {
             EH_Err code = 0;
             // The code must be the 5 given to add, and after clear() the same knob must no longer
             // fire.
             const bool fired = host.faults().fire(hostsim::Knob::Print, &code) && code == 5;
             host.faults().clear();
             return fired && !host.faults().fire(hostsim::Knob::Print, &code);
         }},
    };
    EXPECT_EQ(test_fork::children_forked_amid_busy_threads({std::begin(cases), std::end(cases)}), "");
}

} // namespace
