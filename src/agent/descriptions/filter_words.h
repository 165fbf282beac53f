#pragma once

#include "dsp/design/crossover_settings.h"
#include "dsp/design/iir_filter.h"
#include "dsp/design/phase_correction.h"
#include "project/project.h"

#include <array>
#include <string>

/// The phrases that the assistant's texts are made of.
namespace korvel::agent {

constexpr std::string_view on_off(bool on) {
    return on ? "on" : "off";
}

constexpr std::string_view yes_no(bool yes) {
    return yes ? "yes" : "no";
}

constexpr std::string_view side_name(project::CrossoverSide side) {
    return side == project::CrossoverSide::Lp ? "low-pass" : "high-pass";
}

/// "?" for a type that has no name.
std::string_view iir_type_name(dsp::FilterType type);

/// How the positions of a room are averaged, and what that means.
std::string_view room_average_words(project::RoomAverage average);

/// The fractions of an octave that a resolution's index selects.
inline constexpr std::array<int, 5> resolution_denominators{48, 24, 12, 6, 3};

/// "1/12 octave".
std::string resolution_words(std::size_t index);

/// The curve that a `COR` or `AutoEqParams` works on.
template <class Settings>
std::string_view reference_words(const Settings& settings) {
    if (settings.use_predicted_in_room_revised)
        return "predicted in-room, revised (PIR-R)";
    if (settings.use_predicted_in_room)
        return "predicted in-room";
    return settings.use_listening_window ? "listening window" : "on-axis";
}

/// "linear phase", "minimum phase" or "mixed phase (causality 0.50)".
std::string causality_label(double causality);

/// "Linkwitz-Riley order 4 (24 dB/octave) at 2000 Hz, Kaiser β 8.0, linear phase".
std::string describe_crossover(const dsp::CrossoverSettings& crossover);

/// "PEQ at 1000 Hz, +3.0 dB, Q 1.00", in a driver's description.
std::string describe_iir_filter(const dsp::IIRFilter& filter);

/// "PEQ 1000.0 Hz +3.0 dB, Q 1.00", in a target or a list that a tool has edited.
std::string describe_iir_filter_line(const dsp::IIRFilter& filter);

/// Why the guard did not let a phase correction through.
std::string describe_phase_failure(const dsp::PhaseCorrectionSuppressed& failure);

} // namespace korvel::agent
