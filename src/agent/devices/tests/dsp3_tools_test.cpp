#include "agent/devices/dsp3_tools.h"
#include "agent/tests/support/assistant_app.h"
#include "devices/dsp3/tests/support/simulated_link.h"

#include <gmock/gmock.h>

#include <thread>

namespace korvel::agent {
namespace {

using namespace devices::dsp3;
using testing::HasSubstr;
using testing::StartsWith;

/// An assistant with two simulated modules on the bus.
struct Dsp3Tools : testing::Test, AssistantApp {
    Dsp3Tools() {
        dsp3.timing = fast_link_timing();
        dsp3.make_bus = [this] {
            auto owned = std::make_unique<SimulatedBus>();
            SimulatedModule hot = simulated_module(Dsp3Model::Dsp3_213, "2130A0001", "/dev/hidraw1");
            hot.status.hot = true;
            owned->plug(std::move(hot));
            owned->plug(simulated_module(Dsp3Model::Dsp3_224, "2240A0002", "/dev/hidraw2"));
            bus = owned.get();
            return owned;
        };
    }
    ~Dsp3Tools() override { app::stop_dsp3_link(*this); }

    SimulatedBus* bus = nullptr;
};

TEST_F(Dsp3Tools, StatusOpensTheManagerAndDescribesEveryModule) {
    const std::string status = ok("dsp3_status");
    EXPECT_TRUE(dsp3.open);
    EXPECT_THAT(status, StartsWith("## Hypex DSP3\nAttached:\n1. DSP3-213 serial 2130A0001 — connected\n"
                                   "2. DSP3-224 serial 2240A0002 — connected\n"));
    EXPECT_THAT(status, HasSubstr("### OEM DSP3-213 (serial 2130A0001) — the one Korvel's window controls\n"));
    // A zero health word does not hide the derating.
    EXPECT_THAT(status, HasSubstr("- Temperatures 35 °C, 37 °C; fan 0; health hot: -6 dB\n"));
    EXPECT_THAT(status, HasSubstr("### DSP3-224 (serial 2240A0002)\n"));
    EXPECT_THAT(ok("dsp3_status", R"({"device": 2})"), StartsWith("### DSP3-224 (serial 2240A0002) — the one"));
    EXPECT_EQ(dsp3.chosen_key, "/dev/hidraw2");
    EXPECT_EQ(refused("dsp3_status", R"({"device": "nope"})"),
              "device nope: no attached module has this serial (see dsp3_status).");
}

TEST_F(Dsp3Tools, ConnectWaitsOnlyForItsOwnError) {
    ok("dsp3_status");
    EXPECT_THAT(ok("dsp3_connect", R"({"action": "disconnect", "device": "2240A0002"})"), StartsWith("Disconnected"));
    // An error left from earlier does not end a later connect.
    bus->set_enumeration_error("hidraw is gone");
    for (int i = 0; i < 1000 && !dsp3.link->last_error(); ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(dsp3.link->last_error());
    bus->set_enumeration_error(std::nullopt);
    EXPECT_THAT(ok("dsp3_connect", R"({"action": "connect", "device": "2240A0002"})"),
                StartsWith("Connected to the DSP3-224 (serial 2240A0002); Korvel's window controls it."));
    EXPECT_EQ(ok("dsp3_connect", R"({"action": "pick", "device": 1})"),
              "Korvel's Hypex DSP Manager now controls the OEM DSP3-213 (serial 2130A0001).");
    EXPECT_EQ(refused("dsp3_connect", R"({"action": "sideways"})").substr(0, 6), "action");
}

} // namespace
} // namespace korvel::agent
