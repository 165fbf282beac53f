#include "base/log_setup.h"
#include "devices/dsp3/tests/support/simulated_link.h"
#include "dsp3/hid/hid_bus.h"
#include "tests/support/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace korvel::devices::dsp3 {
namespace {

using namespace std::chrono_literals;

bool connected(const Dsp3Link& link, std::size_t count) {
    return link.devices().size() == count;
}

TEST(Dsp3Link, FindsAndConnectsModulesInSerialOrder) {
    SimulatedLink sim;
    const std::string b = sim.plug(Dsp3Model::Dsp3_224, "2240A0002", "/dev/hidraw2");
    const std::string a = sim.plug(Dsp3Model::Dsp3_213, "2130A0001", "/dev/hidraw1");
    sim.activate();
    ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 2); }));
    EXPECT_EQ(sim.link->devices()[0].info.path, a);
    EXPECT_EQ(sim.link->devices()[1].info.path, b);
    EXPECT_EQ(sim.link->devices()[1].outputs(), 4U);
    EXPECT_EQ(sim.link->devices()[0].label(), "OEM DSP3-213 — 2130A0001");
    EXPECT_TRUE(sim.link->devices()[0].hardware);
    EXPECT_EQ(sim.link->devices()[0].project_name, "two-way");
    EXPECT_EQ(sim.link->found().size(), 2U);
    EXPECT_EQ(sim.count<event::Devices>(), 1U);
}

TEST(Dsp3Link, SubmitRefusesUnknownModulesAndASecondJob) {
    SimulatedLink sim;
    const std::string a = sim.plug(Dsp3Model::Dsp3_213, "A", "/dev/hidraw1");
    sim.bus->with(a, [](SimulatedModule& m) { m.reply_delay = 100ms; });
    sim.activate();
    ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 1); }));

    EXPECT_EQ(sim.link->submit("/dev/other", job::ReadStatus{}).error(),
              (LinkError{LinkErrorKind::NotConnected, "the device is not connected"}));
    const auto first =
        sim.link->submit(a, job::Upload{std::make_unique<UploadPlan>(cleared_preset_plan(Dsp3Model::Dsp3_213))});
    ASSERT_TRUE(first);
    const auto second = sim.link->submit(a, job::Volume{-20.0});
    EXPECT_EQ(second.error(), (LinkError{LinkErrorKind::Busy, "Upload is still running"}));
    ASSERT_TRUE(sim.wait_for([&] { return !sim.link->pending(); }));
    const auto third = sim.link->submit(a, job::ReadStatus{});
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, *first + 1);
}

TEST(Dsp3Link, LockedModuleRefusesWhatItsOwnerDidNotAllow) {
    SimulatedLink sim;
    const std::string a = sim.plug(Dsp3Model::Dsp3_224, "A", "/dev/hidraw1");
    const std::string b = sim.plug(Dsp3Model::Dsp3_224, "B", "/dev/hidraw2");
    sim.bus->with(a, [](SimulatedModule& m) {
        m.password = "open sesame";
        m.status.is_protected = true;
        m.status.allowed = protection_bit(ProtectionItem::Preset);
    });
    // No password: the mask means nothing, whatever it holds.
    sim.bus->with(b, [](SimulatedModule& m) { m.status.allowed = 0; });
    sim.activate();
    ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 2); }));

    const auto refused = sim.run(a, job::Volume{-10.0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Locked(VolumeMute): device is locked: VolumeMute is not allowed");
    EXPECT_TRUE(sim.run(a, job::Preset{2}));
    EXPECT_TRUE(sim.run(b, job::Volume{-10.0}));
    EXPECT_EQ(sim.link->device(b)->status.volume_db, -10.0);
    sim.bus->with(a, [](SimulatedModule& m) { EXPECT_EQ(m.writes, std::vector<std::string>{"preset"}); });

    const auto wrong = sim.run(a, job::Unlock{"guess"});
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(std::get<output::Unlocked>(*wrong).accepted);
    ASSERT_TRUE(sim.run(a, job::Unlock{"open sesame"}));
    EXPECT_TRUE(sim.run(a, job::Volume{-10.0}));
    // Lock identifies the module again, which locks it.
    ASSERT_TRUE(sim.run(a, job::Lock{}));
    EXPECT_FALSE(sim.link->device(a)->status.unlocked);
    EXPECT_FALSE(sim.run(a, job::GlobalMute{true}));
}

TEST(Dsp3Link, InputsAreCheckedAgainstTheModel) {
    SimulatedLink sim;
    const std::string a = sim.plug(Dsp3Model::Dsp3_224, "A", "/dev/hidraw1");
    sim.activate();
    ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 1); }));
    EXPECT_TRUE(sim.run(a, job::Input{{6, 6}, 1}));
    const auto refused = sim.run(a, job::Input{{3, 3}, 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              (LinkError{LinkErrorKind::Invalid, "invalid argument: Analogue SUB cannot be selected on the DSP3-224"}));
}

TEST(Dsp3Link, ARoutingIsCheckedBeforeItIsWritten) {
    SimulatedLink sim;
    const std::string a = sim.plug(Dsp3Model::Dsp3_224, "A", "/dev/hidraw1");
    sim.activate();
    ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 1); }));
    RoutingBlock routing;
    EXPECT_TRUE(sim.run(a, job::Routing{routing}));
    const std::pair<void (*)(RoutingBlock&), std::string> refusals[] = {
        {[](RoutingBlock& r) { r.presets[1].mixer_sum = 16.5; }, "invalid argument: mixer gain out of range: 16.5"},
        {[](RoutingBlock& r) { r.presets[0].mixer_left = NAN; }, "invalid argument: mixer gain out of range: NaN"},
        {[](RoutingBlock& r) { r.presets[2].outputs[3].source = RouteSource::Unknown; },
         "invalid argument: output route 4 of preset 3 is unknown"},
    };
    for (const auto& [spoil, reason] : refusals) {
        RoutingBlock spoilt = routing;
        spoil(spoilt);
        const auto refused = sim.run(a, job::Routing{spoilt});
        ASSERT_FALSE(refused) << reason;
        EXPECT_EQ(refused.error().kind, LinkErrorKind::Invalid);
        EXPECT_EQ(refused.error().detail, reason);
    }
    sim.bus->with(a, [](SimulatedModule& m) { EXPECT_EQ(std::ranges::count(m.writes, "routing"), 1); });
}

TEST(Dsp3Link, UnpluggedModuleClosesOnceAndWaitsBeforeReconnecting) {
    SimulatedLink sim;
    const std::string a = sim.plug(Dsp3Model::Dsp3_213, "A", "/dev/hidraw1");
    sim.activate();
    ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 1); }));
    // The back-off counts from the moment the worker finds the module gone, which comes after this.
    const auto unplugged_at = std::chrono::steady_clock::now();
    sim.bus->unplug(a);
    ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 0); }));
    sim.bus->plug(simulated_module(Dsp3Model::Dsp3_213, "A", a));
    ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 1); }));
    // The back-off of a lost module holds it off for the retry delay.
    EXPECT_GE(std::chrono::steady_clock::now() - unplugged_at, fast_link_timing().retry_delay);
    std::size_t lost = 0;
    for (const Dsp3Event& e : sim.events)
        if (const auto* closed = std::get_if<event::Closed>(&e))
            lost += closed->reason.kind == DisconnectReason::Kind::Lost;
    EXPECT_EQ(lost, 1U);
    EXPECT_EQ(sim.link->last_error(), std::nullopt);
}

TEST(Dsp3Link, RequestedDisconnectStaysUntilConnectedByHand) {
    SimulatedLink sim;
    const std::string a = sim.plug(Dsp3Model::Dsp3_213, "A", "/dev/hidraw1");
    sim.activate();
    ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 1); }));
    sim.link->disconnect(a);
    ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 0); }));
    std::this_thread::sleep_for(100ms);
    sim.wait_for([] { return true; });
    EXPECT_TRUE(sim.link->devices().empty());
    sim.link->connect(a);
    ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 1); }));
    sim.link->connect("/dev/none");
    ASSERT_TRUE(sim.wait_for([&] { return sim.count<event::ConnectFailed>() == 1; }));
    EXPECT_EQ(sim.link->last_error()->detail, "/dev/none is not attached");
}

TEST(Dsp3Link, ShutdownAfterAWriteHoldsTheModuleForItsSave) {
    auto sim = std::make_unique<SimulatedLink>();
    const std::string a = sim->plug(Dsp3Model::Dsp3_213, "A", "/dev/hidraw1");
    sim->activate();
    ASSERT_TRUE(sim->wait_for([&] { return connected(*sim->link, 1); }));
    // The hold counts from the write, which comes after this and before the job's answer.
    const auto before_the_write = std::chrono::steady_clock::now();
    ASSERT_TRUE(sim->run(a, job::Volume{-30.0}));
    sim->link->shutdown(5s);
    EXPECT_GE(std::chrono::steady_clock::now() - before_the_write, fast_link_timing().save_hold);
    EXPECT_FALSE(sim->link->running());
}

TEST(Dsp3Link, ShutdownStopsWaitingAtItsLimit) {
    LinkTiming timing = fast_link_timing();
    timing.save_hold = 2s;
    auto sim = std::make_unique<SimulatedLink>(timing);
    const std::string a = sim->plug(Dsp3Model::Dsp3_213, "A", "/dev/hidraw1");
    sim->activate();
    ASSERT_TRUE(sim->wait_for([&] { return connected(*sim->link, 1); }));
    ASSERT_TRUE(sim->run(a, job::GlobalMute{true}));
    const auto asked = std::chrono::steady_clock::now();
    sim->link->shutdown(100ms);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
    // The worker ends by itself once the hold has passed; let it, before the test's process goes.
    std::this_thread::sleep_for(2100ms);
}

TEST(Dsp3Link, IdentifyNoiseStopsByItselfAndBeforeAnotherModulesNoise) {
    SimulatedLink sim;
    const std::string a = sim.plug(Dsp3Model::Dsp3_213, "A", "/dev/hidraw1");
    const std::string b = sim.plug(Dsp3Model::Dsp3_213, "B", "/dev/hidraw2");
    sim.activate();
    ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 2); }));
    ASSERT_TRUE(sim.run(a, job::Identify{}));
    EXPECT_EQ(sim.link->identifying(), a);
    ASSERT_TRUE(sim.run(b, job::Identify{}));
    EXPECT_EQ(sim.link->identifying(), b);
    sim.bus->with(a, [](SimulatedModule& m) { EXPECT_FALSE(m.noise); });
    ASSERT_TRUE(sim.wait_for([&] { return !sim.link->identifying(); }));
    sim.bus->with(b, [](SimulatedModule& m) { EXPECT_FALSE(m.noise); });
}

TEST(Dsp3Link, ResetClearsThePresetsAndLeavesTheOutputsMuted) {
    SimulatedLink sim;
    const std::string a = sim.plug(Dsp3Model::Dsp3_224, "A", "/dev/hidraw1");
    sim.bus->with(a, [](SimulatedModule& m) { m.presets[1].outputs.chains[0].gain_db = -3.0; });
    sim.activate();
    ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 1); }));
    const auto reset = sim.run(a, job::Reset{});
    ASSERT_TRUE(reset);
    const StatusReport& status = *std::get<output::Reset>(*reset).status;
    EXPECT_TRUE(status.global_mute);
    EXPECT_EQ(status.output_mutes, std::vector<bool>(4, true));
    sim.bus->with(a, [](SimulatedModule& m) {
        EXPECT_EQ(m.presets[1].outputs.chains[0].gain_db, 0.0);
        EXPECT_EQ(m.writes, (std::vector<std::string>{"mutes", "upload 1", "upload 2", "upload 3", "mutes"}));
    });
}

TEST(Dsp3Link, PasswordsAndAddressesStayOutOfTheLog) {
    LogCapture log;
    set_log_filter(true);
    {
        SimulatedLink sim;
        const std::string a = sim.plug(Dsp3Model::Dsp3_213, "A", "/dev/hidraw1");
        sim.activate();
        ASSERT_TRUE(sim.wait_for([&] { return connected(*sim.link, 1); }));
        auto request = std::make_unique<ProtectionRequest>(
            ProtectionRequest{"Secret-Word1", "owner@example.org", protection_bit(ProtectionItem::VolumeMute)});
        ASSERT_TRUE(sim.run(a, job::Protection{std::move(request)}));
        EXPECT_TRUE(sim.link->device(a)->status.is_protected);
        ASSERT_TRUE(sim.run(a, job::Lock{}));
        EXPECT_TRUE(sim.run(a, job::Unlock{"Secret-Wordl"}));
        ASSERT_TRUE(sim.run(a, job::Unlock{"Secret-Word1"}));
        const auto mistyped =
            sim.run(a, job::Protection{std::make_unique<ProtectionRequest>(ProtectionRequest{"Secret-Wörd2", {}, {}})});
        ASSERT_FALSE(mistyped);
        EXPECT_EQ(mistyped.error().kind, LinkErrorKind::Invalid);
        sim.bus->with(a, [](SimulatedModule& m) { m.fail_once["recovery e-mail"] = "wrote owner2@example.org"; });
        const auto unverified = sim.run(
            a, job::Protection{std::make_unique<ProtectionRequest>(ProtectionRequest{{}, "owner2@example.org", {}})});
        ASSERT_FALSE(unverified);
        EXPECT_EQ(unverified.error().detail, "verification failed at recovery e-mail: not stored as written");
        ASSERT_TRUE(sim.run(a, job::ClearPassword{}));
        EXPECT_FALSE(sim.link->device(a)->status.is_protected);
    }
    set_log_filter(false);
    const std::string text = log.text();
    EXPECT_NE(text.find("[dsp3] password of /dev/hidraw1 set"), std::string::npos) << text;
    for (const char* secret : {"Secret", "example.org", "Wörd", "Wordl"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
}

TEST(Dsp3Link, EnumerationFailureIsReportedOnce) {
    SimulatedLink sim;
    sim.bus->set_enumeration_error("hidraw is gone");
    sim.activate();
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(sim.wait_for([&] { return sim.count<event::Failure>() >= 1; }));
    std::this_thread::sleep_for(50ms);
    sim.wait_for([] { return true; });
    EXPECT_EQ(sim.count<event::Failure>(), 1U);
    EXPECT_EQ(sim.link->last_error()->detail, "I/O error: hidraw is gone");
}

// A real module on the system's bus, as a fake HID layer shows it: listed with its model, refused, never written.
class OneModuleLayer final : public HidLayer {
public:
    explicit OneModuleLayer(std::shared_ptr<std::atomic<int>> opened) : opened_(std::move(opened)) {}
    Dsp3Result<std::vector<HidEntry>> enumerate(std::uint16_t) override {
        return std::vector<HidEntry>{
            {"/dev/hidraw7", usb_vendor_id, usb_product_224, hid_usage_page, "2240A0100", "FusionAmp", "Hypex"}};
    }
    Dsp3Result<std::unique_ptr<HidHandle>> open(const std::string&) override {
        ++*opened_;
        return std::make_unique<HidHandle>();
    }

private:
    std::shared_ptr<std::atomic<int>> opened_;
};

TEST(Dsp3Link, RealModuleIsListedAndRefused) {
    auto opened = std::make_shared<std::atomic<int>>(0);
    auto link = Dsp3Link::start(std::make_unique<HidBus>(std::make_unique<OneModuleLayer>(opened)), fast_link_timing());
    link->set_activity(true, true, true);
    std::vector<Dsp3Event> events;
    for (const testing_support::WaitLimit limit(60s); !link->last_error() && !limit.passed();) {
        for (auto& e : link->poll_events())
            events.push_back(std::move(e));
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(link->found().size(), 1U);
    EXPECT_EQ(link->found()[0].model, Dsp3Model::Dsp3_224);
    ASSERT_TRUE(link->last_error());
    EXPECT_EQ(link->last_error()->kind, LinkErrorKind::Unsupported);
    EXPECT_EQ(link->last_error()->detail,
              "unsupported: Writing to this module is not supported yet: export a configuration file instead");
    EXPECT_TRUE(link->devices().empty());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(opened->load(), 1); // tried once, then left alone
    link->shutdown(1s);
}

} // namespace
} // namespace korvel::devices::dsp3
