#include "base/language.h"
#include "base/log_setup.h"
#include "base/scope_exit.h"
#include "capture/signal/sweep.h"
#include "capture/signal/timestamps.h"
#include "capture/tests/support/measuring_rig.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/units.h"

#include <gmock/gmock.h>

#include <numeric>

namespace korvel::capture {
namespace {

using audio::VirtualRig;
using enum project::TimingReferenceMode;
using testing::HasSubstr;

constexpr double fs = 48000.0;

double level_db(dsp::SignalView ir, double freq_hz) {
    const dsp::Complex step = std::polar(1.0, -dsp::two_pi * freq_hz / fs);
    dsp::Complex sum;
    for (std::size_t i = ir.size(); i-- > 0;)
        sum = sum * step + ir[i];
    return dsp::amplitude_to_db(std::abs(sum));
}

/// Checks the measured level at each half octave from 50 Hz to 20 kHz.
void expect_response(dsp::SignalView ir, FunctionRef<double(double)> expected_db) {
    for (double freq_hz = 50.0; freq_hz <= 20001.0; freq_hz *= std::pow(400.0, 1.0 / 17.0))
        EXPECT_NEAR(level_db(ir, freq_hz), expected_db(freq_hz), 0.05) << freq_hz << " Hz";
}

TEST(Measurement, TheElectricReferenceRemovesAnyLatency) {
    for (const std::size_t latency : {0, 137, 4800}) {
        MeasuringRig rig(Electric);
        rig.wire_microphone({}, latency);
        rig.wire_reference({}, latency);
        ASSERT_TRUE(rig.measure()) << tr(rig.engine.failure_text);

        const CaptureResult& result = *rig.engine.result;
        EXPECT_EQ(dsp::first_peak_index(result.clean_ir), 241U);
        EXPECT_EQ(result.clean_ir.size(), 241U + 24000U);
        EXPECT_NEAR(result.final_peak_db, -6.0, 0.01);
        EXPECT_FALSE(result.timestamp_jitter_ms);
        EXPECT_FALSE(result.arrival_ms);
        expect_response(result.clean_ir, [](double) { return -6.0; });
    }
}

TEST(Measurement, WithoutAReferenceTheLatencyStaysAndTheInputGainIsApplied) {
    MeasuringRig rig;
    rig.settings.input_gain_compensation_db = 12.0;
    rig.sound->with_rig([](VirtualRig& virtual_rig) {
        virtual_rig.devices.inputs = {
            audio::virtual_device(VirtualRig::interface_name, {48000}, 2, audio::SampleFormat::I24Packed)};
        virtual_rig.wires = {{.output = 1, .input = 1, .latency_samples = 137}};
    });
    rig.engine.output_channel = 1;
    rig.engine.input_channel = 1;
    ASSERT_TRUE(rig.measure()) << tr(rig.engine.failure_text);
    // A late response begins at the Manual offset, as with a timing reference; its arrival is known to 15 ms, with
    // callbacks that keep time.
    const CaptureResult& result = *rig.engine.result;
    EXPECT_EQ(dsp::first_peak_index(result.clean_ir), 240U + 137U);
    EXPECT_NEAR(*result.arrival_ms, 137.0 / 48.0, 1e-9);
    EXPECT_EQ(result.arrival_uncertainty_ms, 15.0);
    EXPECT_NEAR(level_db(result.clean_ir, 1000.0), 6.0, 0.05);
    EXPECT_EQ(result.timing_correction_samples, 0);
    EXPECT_EQ(rig.settings.measurement_input_channel, 0U);
}

TEST(Measurement, WithoutAReferenceAResponseThatTheTimestampsMisplaceIsKeptWhole) {
    // Timestamps told 3 ms either way, 8 ms too early, put the response before the Manual offset's cut: it is cut
    // the Manual offset before its peak instead. Callbacks 19 ms either way (about 20 ms of jitter, three times that of
    // uncertainty) leave the recording where it was, and a 1 s sweep still has room for a wire 20 ms late.
    const struct {
        double error_ms;
        double wander_ms;
        std::size_t latency;
        std::size_t peak_index;
        double arrival_ms;
        bool corrected;
    } cases[]{
        {-8.0, 3.0, 0, 240, -8.0, true},
        // 13 ms early: beyond the least uncertainty of earlier days, still within the stated 15 ms.
        {-13.0, 3.0, 0, 240, -13.0, true},
        {0.0, 19.0, 960, 240 + 960, 20.0, false},
        // 50 ms late, its second harmonic would reach past the Manual offset's cut: it is cut just after that
        // harmonic's tail, 0.8 of its lead of 1 s × ln 2 / ln(24000 / 0.25) = 2900 samples, so 2319 ahead of the peak.
        {0.0, 19.0, 2400, 2319, 50.0, false},
    };
    for (const auto& [error_ms, wander_ms, latency, peak_index, arrival_ms, corrected] : cases) {
        MeasuringRig rig;
        rig.engine.sweep_params.duration_seconds = 1.0;
        rig.wire_microphone({}, latency);
        rig.sound->with_rig([&](VirtualRig& virtual_rig) {
            virtual_rig.input_timestamp_error_ms = error_ms;
            virtual_rig.input_timestamp_jitter_ms = wander_ms;
        });
        ASSERT_TRUE(rig.measure()) << tr(rig.engine.failure_text);

        const CaptureResult& result = *rig.engine.result;
        EXPECT_EQ(dsp::first_peak_index(result.clean_ir), peak_index) << error_ms;
        EXPECT_NEAR(*result.arrival_ms, arrival_ms, 0.1) << error_ms;
        const double jitter_ms = *result.timestamp_jitter_ms;
        EXPECT_NEAR(jitter_ms, wander_ms, 0.1 * wander_ms) << error_ms;
        const double unapplied_ms = corrected ? 0.0 : std::abs(*result.timing_correction_samples) / 48.0;
        EXPECT_NEAR(*result.arrival_uncertainty_ms, std::max(15.0, 3.0 * jitter_ms) + unapplied_ms, 1e-9);
        expect_response(result.clean_ir, [](double) { return -6.0; });
    }
}

/// A 4th-order Butterworth low-pass at 80 Hz, as two sections: its response rises for about 4 ms before its peak.
audio::SignalPath subwoofer() {
    const double k = std::tan(dsp::pi * 80.0 / fs);
    struct Section {
        double b0, a1, a2, s1 = 0.0, s2 = 0.0;
        double operator()(double x) {
            const double y = b0 * x + s1;
            s1 = 2.0 * b0 * x - a1 * y + s2;
            s2 = b0 * x - a2 * y;
            return y;
        }
    };
    const auto section = [k](double q) {
        const double a0 = 1.0 + k / q + k * k;
        return Section{.b0 = k * k / a0, .a1 = 2.0 * (k * k - 1.0) / a0, .a2 = (1.0 - k / q + k * k) / a0};
    };
    return [low = section(0.54119610), high = section(1.30656296)](double x) mutable { return high(low(x)); };
}

TEST(Measurement, WithoutAReferenceAnEarlySubwooferKeepsItsRise) {
    const auto measure = [](double error_ms) {
        MeasuringRig rig;
        rig.engine.sweep_params.duration_seconds = 1.0;
        rig.wire_microphone(subwoofer());
        rig.sound->with_rig([&](VirtualRig& virtual_rig) { virtual_rig.input_timestamp_error_ms = error_ms; });
        EXPECT_TRUE(rig.measure()) << tr(rig.engine.failure_text);
        return rig.engine.result.value();
    };
    const CaptureResult on_time = measure(0.0);
    const CaptureResult early = measure(-8.0);
    EXPECT_NEAR(*early.arrival_ms - *on_time.arrival_ms, -8.0, 0.05);

    // The early response keeps the Manual offset's 5 ms ahead of its peak, the same as one on time ahead of its
    // onset, and what it keeps is the on-time response, rise and all.
    const std::size_t peak = dsp::last_peak_index(early.clean_ir);
    const std::size_t on_time_peak = dsp::last_peak_index(on_time.clean_ir);
    ASSERT_EQ(peak, 240U);
    ASSERT_GT(on_time_peak, peak + 96);
    const auto energy = [](dsp::SignalView samples) {
        return std::transform_reduce(samples.begin(), samples.end(), 0.0, std::plus<>(),
                                     [](double x) { return x * x; });
    };
    const dsp::SignalView before_on_time_peak = dsp::SignalView(on_time.clean_ir).first(on_time_peak);
    const dsp::SignalView kept_rise = before_on_time_peak.last(peak);
    EXPECT_NEAR(energy(dsp::SignalView(early.clean_ir).first(peak)), energy(before_on_time_peak),
                1e-3 * energy(before_on_time_peak));
    EXPECT_LT(energy(before_on_time_peak.first(before_on_time_peak.size() - peak)), 1e-3 * energy(kept_rise));
    EXPECT_LT(energy(kept_rise.last(96)), 0.9 * energy(kept_rise)); // 2 ms would not hold it
    for (std::size_t i = 0; i < 2000; ++i)
        ASSERT_NEAR(early.clean_ir[i], on_time.clean_ir[i + on_time_peak - peak], 1e-6) << i;
}

TEST(Measurement, TheAcousticReferenceKeepsTheDistanceBetweenTwoSpeakers) {
    const auto peak_with = [](std::size_t latency, std::size_t extra_distance, const char* device) {
        MeasuringRig rig(Acoustic);
        rig.engine.sweep_params.duration_seconds = 2.0;
        rig.settings.output_device_name = device;
        rig.sound->with_rig([&](VirtualRig& virtual_rig) {
            virtual_rig.devices.outputs = {audio::virtual_device(device)};
            virtual_rig.wires = {
                {0, 0, latency + extra_distance}, {1, 0, latency}, {1, 0, latency + 300, gain_of(0.7)}};
        });
        EXPECT_TRUE(rig.measure()) << tr(rig.engine.failure_text);
        return dsp::first_peak_index(rig.engine.result.value().clean_ir);
    };
    const std::size_t peak = peak_with(0, 0, "amplifier");
    EXPECT_NEAR(static_cast<double>(peak), 241.0, 10.0);
    EXPECT_EQ(peak_with(5000, 50, "amplifier"), peak + 50);
    EXPECT_EQ(peak_with(96000, 0, "Kitchen SONOS"), peak);
}

TEST(Measurement, AButterworthFilterComesBack) {
    const double k = std::tan(dsp::pi * 5000.0 / fs);
    const double a0 = 1.0 + std::numbers::sqrt2 * k + k * k;
    MeasuringRig rig(Electric);
    rig.wire_microphone([=, s1 = 0.0, s2 = 0.0](double x) mutable {
        const double y = k * k / a0 * x + s1;
        s1 = (2.0 * k * k * x - 2.0 * (k * k - 1.0) * y) / a0 + s2;
        s2 = (k * k * x - (1.0 - std::numbers::sqrt2 * k + k * k) * y) / a0;
        return y;
    });
    ASSERT_TRUE(rig.measure()) << tr(rig.engine.failure_text);
    expect_response(rig.engine.result->clean_ir, [&](double freq_hz) {
        return -6.0 - 10.0 * std::log10(1.0 + std::pow(std::tan(dsp::pi * freq_hz / fs) / k, 4));
    });
}

TEST(Measurement, ASquareTermShowsAsTheSecondHarmonic) {
    MeasuringRig rig(Electric);
    rig.wire_microphone([](double x) { return x + 0.1 * x * x; });
    ASSERT_TRUE(rig.measure()) << tr(rig.engine.failure_text);

    const CaptureResult& result = *rig.engine.result;
    const double lead_s =
        result.ess_duration_seconds * std::numbers::ln2 / std::log(result.ess_end_freq_hz / result.ess_start_freq_hz);
    const auto h2_at = result.truncation_offset + 241 - static_cast<std::size_t>(lead_s * fs);
    const dsp::SignalView h2 = result.dist_ir.span().subspan(h2_at - 4000, 8000);
    for (const double freq_hz : {500.0, 1000.0, 4000.0})
        EXPECT_NEAR(level_db(h2, 2.0 * freq_hz) - level_db(result.clean_ir, freq_hz), -32.0, 0.1);
}

TEST(Measurement, FourAveragesHalveTheNoise) {
    const auto noise_db = [](std::uint32_t averages) {
        MeasuringRig rig(Electric);
        rig.engine.sweep_params = {.duration_seconds = 2.0, .averages = averages};
        rig.sound->with_rig([](VirtualRig& virtual_rig) { virtual_rig.noise_rms = 0.01; });
        EXPECT_TRUE(rig.measure()) << tr(rig.engine.failure_text);
        const Samples ir = rig.engine.result.value().clean_ir;
        EXPECT_EQ(dsp::first_peak_index(ir), 241U);
        return 10.0 * std::log10(dsp::energy(ir.span().subspan(4800, 15000)));
    };
    EXPECT_NEAR(noise_db(1) - noise_db(4), 6.0, 1.0);
}

TEST(Measurement, EachRejectionSaysWhatToChangeAndKeepsTheLastResult) {
    using Rig = MeasuringRig&;
    const auto spoil = [](auto change) { return [=](Rig rig) { rig.sound->with_rig(change); }; };
    const struct {
        project::TimingReferenceMode mode;
        std::function<void(Rig)> prepare;
        const char* text;
    } cases[]{
        {None, [](Rig rig) { rig.wire_microphone({}, 9600); },
         "arrives 205 ms late (latency plus Manual offset), and this sweep allows 48 ms"},
        {None, [](Rig rig) { rig.settings.timing_ref_offset_ms = -20.0; }, "h1 arrives 20.0 ms before"},
        // Timestamps that put the wire earlier than their 15 ms of uncertainty allow: the cut stays at the Manual
        // offset's 5 ms ahead of on time.
        {None, spoil([](VirtualRig& rig) { rig.input_timestamp_error_ms = -17.0; }), "h1 arrives 12.0 ms before"},
        {None, spoil([](VirtualRig& rig) { rig.input_timestamp_error_ms = -20.0; }), "h1 arrives 15.0 ms before"},
        {None, [](Rig rig) { rig.settings.timing_ref_offset_ms = 4000.0; }, "Reduce the Manual offset"},
        {None, spoil([](VirtualRig& rig) { rig.wires = {}, rig.noise_rms = 0.1; }), "No measurement sweep was found"},
        {None, spoil([](VirtualRig& rig) { rig.input_timestamp_error_ms = 2000.0; }),
         "too few usable timestamps to place the recording in time"},
        {None, [](Rig rig) { rig.wire_microphone(gain_of(4.0)); }, "clipping detected! Reduce the output level"},
        {None, [](Rig rig) { rig.wire_microphone(gain_of(NAN)); }, "not numbers"},
        {Acoustic, spoil([](VirtualRig& rig) {
             rig.wires = {{1, 0, 0, gain_of(4.0)}};
         }),
         "the microphone clips, from"},
        {Electric, [](Rig rig) { rig.wire_reference(gain_of(0.1)); }, "too weak: -26.0 dBFS (minimum: -25 dBFS)"},
        {Electric, [](Rig rig) { rig.wire_reference(gain_of(100.0)); },
         "input (2) clips, even with its chirp at -24 dBFS"},
        {Electric, [](Rig rig) { rig.settings.timing_ref_electric_input_channel = 5; }, "buffer is EMPTY"},
        {Electric, [](Rig rig) { rig.engine.output_channel = 1; }, "output channel (2) is the same as the sweep"},
        {Electric, spoil([](VirtualRig& rig) { rig.unplugged_after_s = 2.0; }), "Check that it is plugged in"},
        {Electric, spoil([](VirtualRig& rig) { rig.dropout_after_s = 2.0; }), "Raise the buffer size"},
        {None, spoil([](VirtualRig& rig) { rig.input_stalls = true; }), "delivered no audio: its stream did not start"},
        {None, spoil([](VirtualRig& rig) { rig.open_errors.assign(5, std::string(audio::rate_change_timeout_text)); }),
         "sample rate update"},
        {None, spoil([](VirtualRig& rig) { rig.open_errors = {"Device Unavailable"}; }),
         "in use by another application"},
        {None, spoil([](VirtualRig& rig) { rig.devices.inputs[0].modes = {{audio::SampleFormat::F64}}; }),
         "cannot record (f64)"},
        {None, [](Rig rig) { rig.settings.input_device_name = "gone"; }, "'gone' is not available"},
        {None, [](Rig rig) { rig.engine.output_channel = 2; }, "valid range: 0-1"},
        {None, [](Rig rig) { rig.engine.sweep_params.level_db = -200.0; }, "check level_db"},
        {None, [](Rig rig) { rig.engine.sweep_params.start_freq = 96000.0; }, "cannot be played"},
        {None, [](Rig rig) { rig.engine.sweep_params.start_freq = 0.0; }, "cannot be played"},
        {None, [](Rig rig) { rig.engine.sweep_params.duration_seconds = 1e300; }, "Shorten the sweep"},
        {None, [](Rig rig) { rig.engine.sweep_params.averages = 4'000'000'000; }, "fewer averages"},
    };
    const Samples kept{1.0, 2.0};
    for (const auto& [mode, prepare, text] : cases) {
        SCOPED_TRACE(text);
        MeasuringRig rig(mode);
        rig.engine.sweep_params.duration_seconds = 1.0;
        rig.engine.result = {.clean_ir = kept};
        prepare(rig);

        EXPECT_FALSE(rig.measure());
        EXPECT_THAT(tr(rig.engine.failure_text), HasSubstr(text));
        EXPECT_EQ(rig.engine.failure_reply, tr(rig.engine.failure_text));
        EXPECT_EQ(rig.last_toast(), tr(rig.engine.failure_text));
        EXPECT_TRUE(rig.engine.ended);
        EXPECT_TRUE(rig.engine.result->clean_ir.same_buffer(kept));
        EXPECT_FALSE(rig.manager.capture_active());
    }
}

// One stream runs into its device's loss first. The other's may not have yet, while its device went too: the message
// names what the devices are when the recording is judged, not what their streams had said by then.
TEST(Measurement, ALostDeviceIsNamedAloneOnlyIfTheOtherStillRuns) {
    const std::string gone = "The audio device is no longer available. Check that it is plugged in.";
    for (const audio::Direction noticed_by : {audio::Direction::Input, audio::Direction::Output})
        for (const bool other_stays : {false, true}) {
            SCOPED_TRACE(testing::Message() << "noticed by the input: " << (noticed_by == audio::Direction::Input)
                                            << ", the other stays: " << other_stays);
            MeasuringRig rig(Electric);
            rig.engine.sweep_params.duration_seconds = 1.0;
            rig.sound->with_rig([&](VirtualRig& virtual_rig) {
                virtual_rig.unplugged_after_s = 0.8;
                virtual_rig.noticed_by = noticed_by;
                virtual_rig.other_stays = other_stays;
            });

            EXPECT_FALSE(rig.measure());
            if (other_stays)
                EXPECT_EQ(tr(rig.engine.failure_text), "Capture rejected: " + gone);
            else
                EXPECT_EQ(tr(rig.engine.failure_text),
                          "Capture rejected: Both audio devices were lost during the measurement. Input: " + gone +
                              " Output: " + gone);
            EXPECT_FALSE(rig.manager.capture_active());
        }
}

// The assistant runs its tools in English; the user who watches reads the toast and the window in French.
TEST(Measurement, AnErrorSpeaksTheUsersLanguageAndTheAssistantsReplyStaysEnglish) {
    using Rig = MeasuringRig&;
    CaptureClaim busy;
    const struct {
        std::function<void(Rig)> prepare;
        const char* french;
        const char* english;
    } cases[]{
        {[](Rig rig) { rig.wire_microphone(gain_of(4.0)); }, "Mesure annulée\u00a0: écrêtage détecté\u00a0!",
         "Measurement cancelled: clipping detected!"},
        {[](Rig rig) { rig.settings.input_device_name = "gone"; },
         "Erreur de configuration audio\u00a0: Le périphérique d'entrée «\u00a0gone\u00a0» est indisponible.",
         "Audio configuration error: The input device 'gone' is not available."},
        {[](Rig rig) { rig.engine.sweep_params.level_db = -200.0; },
         "Capture rejetée\u00a0: Le générateur de balayage a produit des échantillons silencieux",
         "Capture rejected: Sweep generator produced silent samples"},
        // Found on the capture thread, with the rejection in its own words: it is not said twice.
        {[](Rig rig) { rig.settings.timing_ref_offset_ms = -20.0; },
         "Capture rejetée\u00a0: h1 arrive 20,0 ms avant le point de troncature.",
         "Capture rejected: h1 arrives 20.0 ms before the truncation point."},
        {[](Rig rig) { rig.sound->with_rig([](VirtualRig& virtual_rig) { virtual_rig.input_stalls = true; }); },
         "Capture rejetée\u00a0: Le périphérique d'entrée n'a fourni aucun son\u00a0: son flux n'a pas démarré.",
         "Capture rejected: The input device delivered no audio: its stream did not start."},
        {[](Rig rig) { rig.engine.sweep_params.start_freq = 96000.0; },
         "Impossible de démarrer la capture\u00a0: Un balayage de 1,0 s à partir de 96000,0 Hz ne peut pas être joué.",
         "Failed to start capture: A sweep of 1.0 s from 96000.0 Hz cannot be played."},
        {[&](Rig rig) { busy = *CaptureClaim::take(rig.manager.resource()); }, "Une mesure est en cours.",
         "A measurement is in progress."},
    };
    for (const auto& [prepare, french, english] : cases) {
        SCOPED_TRACE(english);
        MeasuringRig rig;
        rig.engine.sweep_params.duration_seconds = 1.0;
        prepare(rig);
        set_language(Language::French);
        const ScopeExit back([] { set_language(Language::English); });
        const EnglishScope as_the_assistant;

        EXPECT_FALSE(rig.measure());
        EXPECT_THAT(rig.engine.failure_reply, testing::StartsWith(english));
        const EnglishScope as_the_window(false);
        EXPECT_THAT(tr(rig.engine.failure_text), testing::StartsWith(french));
        EXPECT_EQ(rig.last_toast(), tr(rig.engine.failure_text));
        busy = {};
    }
}

TEST(Measurement, TheProgressToastSpeaksTheUsersLanguageAlsoWhenTheAssistantStartsIt) {
    MeasuringRig rig;
    rig.engine.sweep_params.duration_seconds = 1.0;
    rig.engine.sweep_params.averages = 2;
    set_language(Language::French);
    const ScopeExit back([] { set_language(Language::English); });
    {
        const EnglishScope as_the_assistant;
        rig.run_to(0.1);
    }
    EXPECT_EQ(rig.last_toast(), "Mesure en cours (moyenne de 2 mesures)");
    EXPECT_TRUE(rig.finish());
}

TEST(Sweep, ProtectsTheDriverBelowItsStartAndStopsAnOctaveAboveItsEnd) {
    const SweepSet sweep = make_sweep_set(
        *plan_sweep({.duration_seconds = 4.0, .level_db = 0.0, .start_freq = 400.0, .end_freq = 4000.0}, fs));
    EXPECT_EQ(sweep.sweep_signal.size(), 192001U);
    EXPECT_EQ(sweep.f2_sweep, 8000.0);
    EXPECT_GT(sweep.inverse_sweep.size(), sweep.sweep_signal.size());

    const dsp::Signal pulse = dsp::fft_convolve(sweep.sweep_signal, sweep.inverse_sweep);
    EXPECT_EQ(dsp::first_peak_index(pulse), sweep.inverse_length - 1);
    EXPECT_NEAR(level_db(pulse, 3000.0), 0.0, 0.01);
    EXPECT_NEAR(level_db(pulse, 400.0), -3.0, 0.05);
    // An octave down: the high-pass, and the middle of both fades.
    EXPECT_NEAR(level_db(pulse, 200.0), -24.1 - 12.04, 0.1);
    EXPECT_LT(level_db(pulse, 9000.0), -100.0);
}

TEST(Sweep, TheRegeneratedSweepUndoesTheInverse) {
    const SweepSet sweep = make_sweep_set(*plan_sweep({.duration_seconds = 2.0, .start_freq = 400.0}, fs));
    const RegeneratedSweep regenerated = regenerate_sweep_for_display(sweep);
    const dsp::Signal pulse = dsp::fft_convolve(regenerated.samples, sweep.inverse_sweep);
    EXPECT_EQ(dsp::first_peak_index(pulse), regenerated.start_offset + sweep.inverse_length - 1);
    EXPECT_NEAR(level_db(pulse, 3000.0), 0.0, 0.02);
    EXPECT_NEAR(level_db(pulse, 200.0), dsp::amplitude_to_db(0.25 * 1.01 / 0.26), 0.1);
    // Its spectrum comes with it, as transforming it again would give it.
    EXPECT_EQ(regenerated.spectrum, dsp::rfft_padded(regenerated.samples, regenerated.transform_length));
}

TEST(Sweep, ASweepRegeneratedInTheBuffersOfAnotherIsTheFreshOne) {
    const auto plan_of = [](double seconds) {
        return *plan_sweep({.duration_seconds = seconds, .start_freq = 400.0}, fs);
    };
    const RegeneratedSweep fresh = regenerate_sweep_for_display(plan_of(2.0));
    // The buffers of a shorter sweep, of the same one, and of a longer one, whose transform is four times as long.
    for (const double other_s : {0.5, 2.0, 6.0}) {
        const RegeneratedSweep again =
            regenerate_sweep_for_display(plan_of(2.0), regenerate_sweep_for_display(plan_of(other_s)));
        EXPECT_EQ(again.samples, fresh.samples) << other_s << " s";
        EXPECT_EQ(again.spectrum, fresh.spectrum) << other_s << " s";
        EXPECT_EQ(again.start_offset, fresh.start_offset);
        EXPECT_EQ(again.transform_length, fresh.transform_length);
    }
}

TEST(Timestamps, TheRecordingMovesByTheMedianDistanceUnlessItCannotBeTrusted) {
    // The uncertainty of an arrival is three standard deviations of the jitter (1.4826 median deviations each) and at
    // least 15 ms, plus the whole correction when it was not applied.
    constexpr double sigma = 3.0 * 1.4826;
    const struct {
        std::size_t pairs;
        double distance_ms;
        double jitter_ms;
        std::size_t length;
        std::optional<double> uncertainty_ms;
    } cases[]{{10, 2.0, 0.0, 1096, 15.0},
              {10, -0.5, 0.0, 976, 15.0},
              {9, 2.0, 0.0, 1000, {}},
              {10, 1001.0, 0.0, 1000, {}},
              {10, -50.0, 0.0, 1000, 50.0 + 15.0},
              {10, 2.0, 4.0, 1096, sigma * 4.0},
              {10, 2.0, 7.5, 1000, 2.0 + sigma * 7.5}};
    for (const auto& [pairs, distance_ms, jitter_ms, length, uncertainty_ms] : cases) {
        std::vector<audio::CallbackTimestamp> input(pairs);
        const std::vector<audio::CallbackTimestamp> output(pairs);
        // The output is called ahead of playing by what its device holds; only when the frames sound counts.
        for (std::size_t k = 0; k < pairs; ++k) {
            input[k].device += from_seconds((distance_ms + (k % 2 == 0 ? jitter_ms : -jitter_ms)) / 1000.0);
            input[k].callback = input[k].device + from_seconds(0.0427);
        }
        dsp::Signal recording(1000, 1.0);
        const LogCapture log;
        const std::optional<TimestampAlignment> alignment = realign_from_timestamps(recording, input, output, 48000);
        EXPECT_EQ(recording.size(), length) << distance_ms << ' ' << jitter_ms;
        // Jitter that is too high to correct is said to be high first, as any notable jitter is.
        const std::string said = log.text();
        const std::size_t high = said.find("Very high timestamp jitter");
        EXPECT_EQ(high != std::string::npos, jitter_ms > 0.0) << said;
        const std::size_t skipped = said.find("WARNING: High timestamp jitter (std_dev=11.119ms), skipping");
        EXPECT_EQ(skipped != std::string::npos, jitter_ms > 5.0) << said;
        if (skipped != std::string::npos) {
            EXPECT_LT(high, skipped) << said;
        }
        EXPECT_EQ(recording.front(), length > 1000 ? 0.0 : 1.0);
        ASSERT_EQ(alignment.has_value(), uncertainty_ms.has_value()) << distance_ms << ' ' << jitter_ms;
        if (alignment) {
            EXPECT_NEAR(alignment->uncertainty_ms(48000), *uncertainty_ms, 1e-6) << distance_ms << ' ' << jitter_ms;
        }
    }
}

} // namespace
} // namespace korvel::capture
