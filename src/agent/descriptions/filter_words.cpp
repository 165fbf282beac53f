#include "agent/descriptions/filter_words.h"

#include "app/filters/iir_rules.h"
#include "base/format.h"
#include "dsp/design/crossover_fir.h"
#include "dsp/design/iir_set.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using dsp::FilterType;

std::string_view pass_name(dsp::PassType pass) {
    return pass == dsp::PassType::LowPass ? "Low-pass" : pass == dsp::PassType::HighPass ? "High-pass" : "?";
}

std::string_view off_note(const dsp::IIRFilter& filter) {
    return filter.enabled ? "" : " (off)";
}

} // namespace

std::string_view iir_type_name(FilterType type) {
    return type <= FilterType::AsymHighShelf ? dsp::filter_type_name(type) : "?";
}

std::string_view room_average_words(project::RoomAverage average) {
    return average == project::RoomAverage::Aligned
               ? "aligned average (impulse responses aligned with GCC-PHAT, averaged with their phase)"
               : "power average (the positions' levels averaged, minimum phase)";
}

std::string resolution_words(std::size_t index) {
    return sformat("1/{} octave", resolution_denominators[std::min(index, resolution_denominators.size() - 1)]);
}

std::string causality_label(double causality) {
    if (causality <= 0.0)
        return "linear phase";
    return causality >= 1.0 ? "minimum phase" : sformat("mixed phase (causality {:.2})", causality);
}

std::string describe_crossover(const dsp::CrossoverSettings& crossover) {
    const std::string_view name = dsp::crossover_type_name(crossover.type_index);
    std::string text(name.empty() ? "?" : name);
    if (crossover.type_index != dsp::CrossoverType::Brickwall)
        sformat_to(text, " order {} ({} dB/octave)", crossover.order, std::uint64_t{6} * crossover.order);
    return text + sformat(" at {:.0} Hz, Kaiser β {:.1}, {}", crossover.freq, crossover.kaiser_beta,
                          causality_label(crossover.causality));
}

std::string describe_iir_filter(const dsp::IIRFilter& filter) {
    const std::string_view name = iir_type_name(filter.filter_type);
    const std::string_view off = off_note(filter);
    if (dsp::is_pass(filter.filter_type))
        return sformat("{} {} order {} at {:.0} Hz{}", name, pass_name(filter.pass_type), filter.order, filter.freq,
                       off);
    if (app::has_gain(filter.filter_type))
        return sformat("{} at {:.0} Hz, {:+.1} dB, Q {:.2}{}", name, filter.freq, filter.gain_db, filter.q, off);
    if (dsp::is_asym_shelf(filter.filter_type))
        return sformat("{} (Linkwitz transform) from {:.0} Hz, Q {:.2} to {:.0} Hz, Q {:.2}{}", name, filter.freq,
                       filter.q, filter.freq2, filter.q2, off);
    return sformat("{} at {:.0} Hz, Q {:.2}{}", name, filter.freq, filter.q, off);
}

std::string describe_iir_filter_line(const dsp::IIRFilter& filter) {
    const std::string_view name = iir_type_name(filter.filter_type);
    const std::string_view off = off_note(filter);
    if (dsp::is_pass(filter.filter_type))
        return sformat("{} {} {:.1} Hz, order {}{}", name,
                       filter.pass_type == dsp::PassType::HighPass ? "high-pass" : "low-pass", filter.freq,
                       filter.order, off);
    if (app::has_gain(filter.filter_type))
        return sformat("{} {:.1} Hz {:+.1} dB, Q {:.2}{}", name, filter.freq, filter.gain_db, filter.q, off);
    return sformat("{} F1 {:.1} Hz Q1 {:.2}, F2 {:.1} Hz Q2 {:.2}{}", name, filter.freq, filter.q, filter.freq2,
                   filter.q2, off);
}

std::string describe_phase_failure(const dsp::PhaseCorrectionSuppressed& failure) {
    return sformat("Failed {{ deviation_db: {:?} }}", failure.best_deviation_db);
}

} // namespace korvel::agent
