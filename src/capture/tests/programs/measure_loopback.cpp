// Measures through real ALSA devices, output 1 to input 1, with the electric timing reference on the second channels.
//
//     measure_loopback                          lists the devices
//     measure_loopback INPUT OUTPUT SECONDS [FRAMES [OFFSET_MS]]
//                                               prints the impulse response, one sample a line, or why there is none;
//                                               with a buffer size, measures without a timing reference, first
//                                               printing "arrival MS UNCERTAINTY_MS JITTER_MS", and with a Manual
//                                               offset in place of the default one

#include "base/tests/support/abandoned_jobs.h"
#include "capture/capture_engine.h"

#include <cstdio>
#include <thread>

using namespace korvel;

namespace {

std::string device_lines(capture::AudioManager& manager) {
    if (const PhraseStatus listed = manager.refresh_devices(); !listed)
        return listed.error().en;
    std::string text;
    for (const auto& [direction, label] : {std::pair{audio::Direction::Input, "in"}, {audio::Direction::Output, "out"}})
        for (const audio::AudioDeviceInfo& device : manager.devices(direction))
            sformat_to(text, "{} {} {}\n", label, device.name, device.max_channels());
    return text;
}

std::string measured_lines(capture::AudioManager& manager, double seconds) {
    view::Toasts toasts;
    capture::CaptureEngine engine;
    engine.sweep_params.duration_seconds = seconds;
    engine.start_capture(manager, toasts);
    while (engine.measuring()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        engine.update_levels(manager, true);
        engine.poll_capture(manager, toasts, true);
    }
    if (!engine.result)
        return tr(engine.failure_text);
    std::string text;
    if (engine.result->arrival_ms)
        sformat_to(text, "arrival {} {} {}\n", *engine.result->arrival_ms,
                   engine.result->arrival_uncertainty_ms.value_or(0.0),
                   engine.result->timestamp_jitter_ms.value_or(0.0));
    for (const double sample : engine.result->clean_ir)
        sformat_to(text, "{:e}\n", sample);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // Large buffers, for a machine that is busy with other tests.
    project::AudioSettings settings{.buffer_size = 4096,
                                    .timing_reference_mode = project::TimingReferenceMode::Electric};
    if (argc >= 5) {
        settings.buffer_size = parse_integer<std::uint32_t>(argv[4]).value_or(0);
        settings.timing_reference_mode = project::TimingReferenceMode::None;
    }
    if (argc >= 6)
        settings.timing_ref_offset_ms = parse_double(argv[5]).value_or(settings.timing_ref_offset_ms);
    capture::AudioManager manager(settings, audio::alsa_backend());
    if (argc >= 4) {
        settings.input_device_name = argv[1];
        settings.output_device_name = argv[2];
    }
    const std::string text =
        argc >= 4 ? measured_lines(manager, parse_double(argv[3]).value_or(0.0)) : device_lines(manager);
    std::fputs(text.c_str(), stdout);
    join_abandoned_jobs();
}
