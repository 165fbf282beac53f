#include "capture/tests/support/measuring_rig.h"
#include "tests/support/threads.h"

#include <stdexcept>
#include <thread>

namespace korvel::capture {

using audio::VirtualRig;

MeasuringRig::MeasuringRig(project::TimingReferenceMode mode) {
    settings.timing_reference_mode = mode;
    // As at the application's start.
    if (!manager.refresh_devices())
        throw std::runtime_error("the virtual interface is not listed");
}

void MeasuringRig::wire_microphone(audio::SignalPath path, std::size_t latency_samples) {
    sound->with_rig([&](VirtualRig& rig) { rig.wires[0] = {0, 0, latency_samples, std::move(path)}; });
}

void MeasuringRig::wire_reference(audio::SignalPath path, std::size_t latency_samples) {
    sound->with_rig([&](VirtualRig& rig) { rig.wires[1] = {1, 1, latency_samples, std::move(path)}; });
}

bool MeasuringRig::measure() {
    engine.start_capture(manager, toasts);
    return finish();
}

bool MeasuringRig::finish() {
    sound->with_rig([](VirtualRig& rig) { rig.hold_at_s.reset(); });
    bool accepted = false;
    eventually([&] {
        time.advance(std::chrono::milliseconds(16));
        accepted = engine.measuring() && engine.poll_capture(manager, toasts, true);
        return !engine.measuring();
    });
    return accepted;
}

void MeasuringRig::run_to(double seconds) {
    sound->with_rig([&](VirtualRig& rig) { rig.hold_at_s = seconds; });
    engine.start_capture(manager, toasts);
    eventually([&] {
        engine.poll_capture(manager, toasts, true);
        return sound->holding();
    });
}

std::vector<float> MeasuringRig::played(std::size_t channel) const {
    std::vector<float> samples;
    sound->with_rig([&](const VirtualRig& rig) { samples = rig.played.at(channel); });
    return samples;
}

std::string MeasuringRig::last_toast() const {
    // As the user reads it, whatever language the caller speaks.
    const EnglishScope users_language(false);
    return toasts.list().empty() ? "" : toasts.list().back().shown_text();
}

audio::SignalPath gain_of(double factor) {
    return [factor](double sample) { return factor * sample; };
}

void eventually(FunctionRef<bool()> condition) {
    const testing_support::WaitLimit limit(std::chrono::seconds(60));
    while (!condition()) {
        if (limit.passed())
            throw std::runtime_error("the awaited state never came");
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

} // namespace korvel::capture
