#include "engine/rebuild/auto_window.h"

#include "base/numeric.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/phase.h"

#include <algorithm>
#include <cmath>

namespace korvel::engine {
namespace {

constexpr double lead_ms = 3.0;         // Kept before the peak.
constexpr double direct_sound_ms = 3.0; // After the peak, in which nothing counts as a reflection.
constexpr double clearance_ms = 0.5;    // Kept before a reflection, which must also stand out over this much.
constexpr double longest_decay_ms = 200.0;
constexpr double silence = 1e-10;

/// An impulse response and its peak.
struct Arrival {
    dsp::SignalView ir;
    std::size_t peak = 0;
    double sample_ms = 0.0;

    double time_ms(std::size_t index) const { return static_cast<double>(index) * sample_ms; }
    std::size_t end_of_direct_sound() const {
        return std::min(peak + round_to<std::size_t>(direct_sound_ms / sample_ms), ir.size());
    }
};

/// The sharper the peak, the weaker the reflections that can be told from its own tail.
double reflection_threshold(const Arrival& arrival) {
    const std::size_t half_width = saturate_cast<std::size_t>(2.0 / arrival.sample_ms) / 2;
    const std::size_t first = saturating_sub(arrival.peak, half_width);
    const auto around = arrival.ir.subspan(first, std::min(arrival.peak + half_width, arrival.ir.size()) - first);
    const double level = std::abs(arrival.ir[arrival.peak]);
    const double rms = around.empty() ? level : std::sqrt(dsp::energy(around) / static_cast<double>(around.size()));
    const double crest = level / std::max(rms, silence);
    return level * (crest > 5.0 ? 0.03 : crest > 2.0 ? 0.05 : 0.08);
}

std::optional<std::size_t> first_reflection(const Arrival& arrival) {
    const dsp::Signal envelope = dsp::response_envelope(arrival.ir);
    const double threshold = reflection_threshold(arrival);
    const auto reach = saturate_cast<std::size_t>(clearance_ms / arrival.sample_ms);
    for (std::size_t i = arrival.end_of_direct_sound(); i + reach < envelope.size(); ++i) {
        const std::size_t side = std::min(reach, i);
        if (envelope[i] >= threshold && envelope[i] >= dsp::peak_level({&envelope[i - side], 2 * side + 1}))
            return i;
    }
    return std::nullopt;
}

std::size_t end_of_decay(const Arrival& arrival) {
    const std::size_t first = arrival.end_of_direct_sound();
    const std::size_t end =
        std::min(first + round_to<std::size_t>(longest_decay_ms / arrival.sample_ms), arrival.ir.size());
    for (std::size_t i = end; i-- > first;) {
        if (std::abs(arrival.ir[i]) > silence)
            return i;
    }
    return end;
}

} // namespace

std::optional<TimeWindowEdges> auto_ir_window(const project::Driver& driver) {
    if (driver.measurements.empty() || driver.init_fs == 0)
        return std::nullopt;
    const dsp::SignalView ir = driver.measurements.front().raw_spk_ir;
    const std::optional<std::size_t> peak = last_argmax(ir, absolute);
    if (!peak || ir[*peak] == 0.0)
        return std::nullopt;

    const Arrival arrival{ir, *peak, 1000.0 / static_cast<double>(driver.init_fs)};
    const std::optional<std::size_t> reflection = first_reflection(arrival);
    const double start_ms = std::max(arrival.time_ms(*peak) - lead_ms, 0.0);
    const double stop_ms =
        reflection ? arrival.time_ms(*reflection) - clearance_ms : arrival.time_ms(end_of_decay(arrival));
    return TimeWindowEdges{.start_ms = start_ms, .stop_ms = std::max(stop_ms, start_ms)};
}

} // namespace korvel::engine
