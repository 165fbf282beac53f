#include "devices/dsp3/tests/support/simulated_link.h"
#include "devices/dsp3/upload_run.h"
#include "project/project.h"

#include <gtest/gtest.h>

namespace korvel::devices::dsp3 {
namespace {

Dsp3Device module_entry(Dsp3Model model, std::string serial, std::string path) {
    const SimulatedModule sim = simulated_module(model, std::move(serial), std::move(path));
    return {.info = sim.info, .identity = sim.identity, .status = sim.status};
}

project::Project two_way(double delay_1_ms = 1.0, double delay_2_ms = 3.0) {
    project::Project project = project::default_project();
    project.fs_idx = project::fusionamp_fs_idx;
    project.speakers.resize(2);
    project.n_speakers = 2;
    project.speakers[0].time_delay_ms = delay_1_ms;
    project.speakers[1].time_delay_ms = delay_2_ms;
    for (auto& driver : project.speakers) {
        driver.enabled = true;
        driver.has_lp_filter = driver.has_hp_filter = driver.has_corr_filter = false;
    }
    return project;
}

UploadPlanResult plan_for(const project::Project& project, std::vector<Dsp3Device> devices,
                          const UploadOptions& options = {}, std::span<const double> global = {}) {
    return build_upload_plan(options, devices, project, global);
}

TEST(Dsp3UploadPlan, DelaysSplitIntoCommonAndPerOutput) {
    const auto result = plan_for(two_way(), {module_entry(Dsp3Model::Dsp3_213, "A", "/a")});
    ASSERT_EQ(result.plans.size(), 1U) << (result.refusals.empty() ? "" : result.refusals[0]);
    const OutputSet& outputs = result.plans[0].plan.outputs;
    EXPECT_EQ(outputs.common_delay_samples, 94U);
    ASSERT_EQ(outputs.chains.size(), 3U);
    EXPECT_EQ(outputs.chains[0].delay_samples, 0U);
    EXPECT_EQ(outputs.chains[1].delay_samples, 187U);
    EXPECT_EQ(outputs.chains[2], silent_output_chain());
}

TEST(Dsp3UploadPlan, LimitsOfTheModule) {
    struct Case {
        const char* name;
        std::function<void(project::Project&, Dsp3Device&)> change;
        std::string refusal; // empty: planned
    };
    const auto sections = [](std::size_t n) { return std::vector<dsp::SecondOrderSection>(n); };
    const std::vector<Case> cases{
        {"excess of 1000 samples", [](auto& p, auto&) { p.speakers[1].time_delay_ms = 1.0 + 1000 / 93.75; }, ""},
        {"excess of 1001 samples", [](auto& p, auto&) { p.speakers[1].time_delay_ms = 1.0 + 1001 / 93.75; },
         "OEM DSP3-213 — A: Output 2: 10.677 ms more delay than the least delayed output, the DSP3 takes 10.67 ms per "
         "output on top of the global delay."},
        {"15 biquads",
         [&](auto& p, auto&) {
             p.speakers[0].iir_filters.enabled = true;
             p.speakers[0].iir_filters_sos = sections(15);
         },
         ""},
        {"16 biquads",
         [&](auto& p, auto&) {
             p.speakers[0].iir_filters.enabled = true;
             p.speakers[0].iir_filters_sos = sections(16);
         },
         "OEM DSP3-213 — A: Output 1: 16 biquads, the DSP3 has 15 per output."},
        {"1500 taps",
         [](auto& p, auto&) {
             p.speakers[0].has_lp_filter = true;
             p.speakers[0].fir_lp_ir = p.speakers[0].tot_fir_ir = Samples(std::vector<double>(1500, 0.001));
         },
         ""},
        {"1501 taps",
         [](auto& p, auto&) {
             p.speakers[0].has_lp_filter = true;
             p.speakers[0].fir_lp_ir = p.speakers[0].tot_fir_ir = Samples(std::vector<double>(1501, 0.001));
         },
         "OEM DSP3-213 — A: Output 1: the FIR has 1501 taps, the DSP3 takes 1500 per output."},
        {"too old",
         [](auto&, auto& d) {
             d.identity.firmware = {5, 6};
         },
         "OEM DSP3-213 — A: Firmware 5.6 is older than 5.7, the oldest Korvel writes to: update it with Hypex Filter "
         "Design."},
        {"locked",
         [](auto&, auto& d) {
             d.status.is_protected = true;
             d.status.allowed = protection_bit(ProtectionItem::VolumeMute);
         },
         "OEM DSP3-213 — A: password-protected, unlock it first"},
        {"no common delay, 19.2 ms",
         [](auto& p, auto& d) {
             d.identity.protocol_minor = 5;
             p.speakers[1].time_delay_ms = 19.2;
         },
         ""},
        {"no common delay, 19.21 ms",
         [](auto& p, auto& d) {
             d.identity.protocol_minor = 5;
             p.speakers[1].time_delay_ms = 19.21;
         },
         "OEM DSP3-213 — A: Output 2: a delay of 19.210 ms, the DSP3 takes 19.2 ms per output."},
    };
    for (const Case& c : cases) {
        project::Project project = two_way();
        Dsp3Device device = module_entry(Dsp3Model::Dsp3_213, "A", "/a");
        c.change(project, device);
        const auto result = plan_for(project, {device});
        if (c.refusal.empty()) {
            EXPECT_EQ(result.plans.size(), 1U) << c.name << ": " << (result.refusals.empty() ? "" : result.refusals[0]);
        } else {
            ASSERT_EQ(result.refusals.size(), 1U) << c.name;
            EXPECT_EQ(result.refusals[0], c.refusal) << c.name;
        }
    }
}

TEST(Dsp3UploadPlan, FirPlacementFollowsTheProject) {
    project::Project project = two_way();
    project.speakers[1].has_corr_filter = true;
    project.speakers[1].fir_corr_ir = project.speakers[1].tot_fir_ir = Samples({0.5, 0.25});
    const std::vector<double> global(100, 0.01);
    auto device = module_entry(Dsp3Model::Dsp3_213, "A", "/a");

    auto result = plan_for(project, {device});
    ASSERT_EQ(result.plans.size(), 1U);
    const auto& channels = std::get<FirChannels>(*result.plans[0].plan.fir).channels;
    EXPECT_FALSE(channels[0]);
    EXPECT_EQ(channels[1]->taps, (std::vector{0.5, 0.25}));

    project.has_global_corr_filter = true;
    result = plan_for(project, {device}, {}, global);
    ASSERT_EQ(result.refusals.size(), 1U);
    EXPECT_TRUE(result.refusals[0].ends_with("a DSP3 preset runs one or the other. Disable one of them."));

    project.mode = project::HypexFusionAmp{.fir_position = project::FirPosition::Input};
    result = plan_for(project, {device}, {}, global);
    ASSERT_EQ(result.refusals.size(), 1U);
    EXPECT_TRUE(result.refusals[0].ends_with(
        "Output 2: the driver uses FIR filters, but with the Input FIR position only the global FIR is sent."));

    project.speakers[1].has_corr_filter = false;
    result = plan_for(project, {device}, {}, global);
    ASSERT_EQ(result.plans.size(), 1U);
    EXPECT_EQ(std::get<FirGlobal>(*result.plans[0].plan.fir).fir.taps, global);

    UploadOptions no_fir;
    no_fir.send_fir = false;
    EXPECT_FALSE(plan_for(project, {device}, no_fir, global).plans[0].plan.fir);
}

TEST(Dsp3UploadPlan, GlobalIirBecomesTheEqualizer) {
    project::Project project = two_way();
    project.global_iir.enabled = true;
    project.global_iir_sos = std::vector<dsp::SecondOrderSection>(9, {2.0, 0.2, 0.0, 2.0, -0.4, 0.1});
    UploadOptions options;
    options.global_iir_as_eq = true;
    auto device = module_entry(Dsp3Model::Dsp3_224, "A", "/a");
    auto result = plan_for(project, {device}, options);
    ASSERT_EQ(result.plans.size(), 1U);
    const InputEq& eq = *result.plans[0].plan.input_eq;
    EXPECT_EQ(std::get<EqBiquad>(eq.sections[8]), (EqBiquad{1.0, 0.1, 0.0, 0.2, -0.05}));
    project.global_iir_sos.resize(10);
    result = plan_for(project, {device}, options);
    ASSERT_EQ(result.refusals.size(), 1U);
    EXPECT_TRUE(result.refusals[0].ends_with("The global IIR filters use 10 biquads, the equalizer has 9."));
}

TEST(Dsp3UploadPlan, TargetsTakeTheModelsOutputCount) {
    project::Project project = two_way();
    project.speakers.resize(4);
    project.n_speakers = 4;
    UploadOptions options;
    // The panel's entry was made while a DSP3-224 held the path.
    options.targets["/a"] = UploadTarget{true, {0, 1, 2, 3}};
    auto result = plan_for(project, {module_entry(Dsp3Model::Dsp3_213, "A", "/a")}, options);
    ASSERT_EQ(result.plans.size(), 1U) << result.refusals[0];
    EXPECT_EQ(result.plans[0].plan.outputs.chains.size(), 3U);

    Dsp3Device two_outputs = module_entry(Dsp3Model::Dsp3_213, "B", "/b");
    two_outputs.identity.outputs = 2;
    result = plan_for(project, {two_outputs});
    ASSERT_EQ(result.plans.size(), 1U);
    EXPECT_EQ(result.plans[0].plan.outputs.chains[2], silent_output_chain());
    EXPECT_EQ(*upload_device_summary(two_outputs, 0, {}, project),
              "OEM DSP3-213 — B:\n  Output 1: Driver 1\n  Output 2: Driver 2");
    EXPECT_FALSE(upload_device_summary(two_outputs, 1, {}, project));
}

// The summary stands in the user's question: a name cannot add a line or turn the text around.
TEST(Dsp3UploadPlan, TheSummaryShowsTheNamesThatItQuotesAsTheyAreWritten) {
    project::Project project = two_way();
    project.speakers[0].file_name = "Woofer\n  Output 2: None (silent)";
    project.speakers[1].file_name = "Tweeter\u202e\x1b[31m";
    Dsp3Device two_outputs = module_entry(Dsp3Model::Dsp3_213, "B\r\u200b", "/b");
    two_outputs.identity.outputs = 2;
    EXPECT_EQ(*upload_device_summary(two_outputs, 0, {}, project),
              "OEM DSP3-213 — B\\r\\u{200b}:\n  Output 1: Woofer\\n  Output 2: None (silent)\n"
              "  Output 2: Tweeter\\u{202e}\\u{1b}[31m");
}

std::vector<PlannedModule> two_modules() {
    return {{"/a", "A", 2, cleared_preset_plan(Dsp3Model::Dsp3_213)},
            {"/b", "B", 3, cleared_preset_plan(Dsp3Model::Dsp3_213)}};
}

JobOutcome uploaded() {
    return output::Uploaded{std::make_unique<UploadReport>(UploadReport{{"remark X"}, 1})};
}

TEST(Dsp3UploadPlan, OutputsAreLabelledWithTheDriversTheyPlay) {
    project::Project project = two_way();
    project.speakers[0].file_name = "Woofer";
    project.speakers[1].file_name = " \t";
    const std::vector<std::optional<std::size_t>> assignments{1, std::nullopt, 0, 2};
    EXPECT_EQ(dsp3_output_labels(assignments, 4, project),
              (std::vector<std::string>{"Output 1: Driver 2", "Output 2: None (silent)", "Output 3: Woofer",
                                        "Output 4: None (silent)"}));
    EXPECT_EQ(dsp3_output_labels(assignments, 1, project), (std::vector<std::string>{"Output 1: Driver 2"}));
}

TEST(Dsp3UploadRun, QueuesModuleByModuleAndPresetByPreset) {
    UploadState state;
    start_upload_run(state, two_modules(), {1, 3});
    std::vector<std::string> labels;
    std::vector<AfterWrite> afters;
    for (const QueuedUpload& q : state.queue) {
        labels.push_back(q.label);
        afters.push_back(q.job.after);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"A (preset 1)", "A (preset 3)", "B (preset 1)", "B (preset 3)"}));
    using enum AfterWrite;
    EXPECT_EQ(afters, (std::vector{SelectWritten, KeepActive, KeepActive, SelectWritten}));
    ASSERT_TRUE(next_upload_job(state));
    EXPECT_EQ(upload_progress_text(state), "Sending to A (preset 1) (1/4)…");

    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(handle_upload_outcome(state, "/a", uploaded(), {}));
        ASSERT_TRUE(next_upload_job(state));
    }
    const auto done = handle_upload_outcome(state, "/b", uploaded(), {});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text.en, "Project sent to presets 1, 3 of: A, B.");
    EXPECT_EQ(state.last_remarks.size(), 4U);
    EXPECT_EQ(state.last_remarks[0].en, "/a: remark X");
    EXPECT_FALSE(state.running());
}

TEST(Dsp3UploadRun, FailureCountsWhatWasDoneAndWhatWasNot) {
    UploadState state;
    start_upload_run(state, two_modules(), {1, 3});
    for (int i = 0; i < 2; ++i) {
        next_upload_job(state);
        handle_upload_outcome(state, "/a", uploaded(), {});
    }
    next_upload_job(state);
    const auto failed = handle_upload_outcome(
        state, "/b", std::unexpected(LinkError{LinkErrorKind::Timeout, "timeout: no reply..."}), {});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text.en,
              "Sending to B (preset 1) failed: Timeout: timeout: no reply. 2 upload(s) done before it, 1 not sent.");
    EXPECT_EQ(state.last_outcome->success, false);
    EXPECT_FALSE(state.running());
}

TEST(Dsp3UploadRun, ALateSuccessAfterADisconnectionSaysNothing) {
    UploadState state;
    start_upload_run(state, two_modules(), {1, 3});
    next_upload_job(state);
    handle_upload_outcome(state, "/a", uploaded(), {});
    next_upload_job(state); // A preset 3 runs
    stop_upload_on_disconnect(state, "/b");
    EXPECT_EQ(state.last_outcome->text.en, "A device was disconnected: the send stopped.");
    EXPECT_FALSE(handle_upload_outcome(state, "/a", uploaded(), {}));
    EXPECT_EQ(state.last_outcome->text.en, "A device was disconnected: the send stopped.");
    EXPECT_TRUE(state.last_remarks.empty());
}

TEST(Dsp3UploadRun, SendsThroughTheLinkInOrder) {
    SimulatedLink sim;
    sim.plug(Dsp3Model::Dsp3_213, "A", "/dev/hidraw1");
    sim.plug(Dsp3Model::Dsp3_213, "B", "/dev/hidraw2");
    sim.activate();
    ASSERT_TRUE(sim.wait_for([&] { return sim.link->devices().size() == 2; }));
    const project::Project project = two_way();
    UploadState state;
    state.options.presets = {true, false, true};
    state.options.targets["/dev/hidraw2"] = UploadTarget{true, {1, 0, std::nullopt}};
    auto planned = build_upload_plan(state.options, sim.link->devices(), project, {});
    ASSERT_EQ(planned.plans.size(), 2U);
    start_upload_run(state, std::move(planned.plans), selected_preset_numbers(state.options));
    std::optional<WindowMessage> message;
    while (state.running()) {
        auto next = next_upload_job(state);
        ASSERT_TRUE(next);
        const std::string key = next->first;
        message = handle_upload_outcome(state, key, sim.run(key, std::move(next->second)), sim.link->devices());
    }
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text.en, "Project sent to presets 1, 3 of: OEM DSP3-213 — A, OEM DSP3-213 — B.");
    sim.bus->with("/dev/hidraw1", [](SimulatedModule& m) {
        EXPECT_EQ(m.writes, (std::vector<std::string>{"upload 1", "upload 3"}));
        EXPECT_EQ(m.presets[0].outputs.common_delay_samples, 94U);
        EXPECT_EQ(m.presets[0].outputs.chains[1].delay_samples, 187U);
    });
    sim.bus->with("/dev/hidraw2", [](SimulatedModule& m) {
        EXPECT_EQ(m.presets[2].outputs.chains[0].delay_samples, 187U);
        EXPECT_EQ(m.presets[2].outputs.chains[2], silent_output_chain());
    });
}

} // namespace
} // namespace korvel::devices::dsp3
