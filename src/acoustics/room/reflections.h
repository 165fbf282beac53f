#pragma once

#include "acoustics/room/room_analysis.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace korvel::acoustics {

/// The folded real cepstrum of the first 100 ms of a response from its direct sound; none when less than 60 ms
/// follow the direct sound.
std::optional<Cepstrum> response_cepstrum(dsp::SignalView ir, std::size_t onset, double fs);

/// The mean of cepstra of one sample interval and length; those of another are left out.
std::optional<Cepstrum> mean_cepstrum(std::span<const Cepstrum* const> cepstra);

/// The indices from `first` to `last` where |c| reaches `threshold`, is at least its predecessor's and more than
/// its successor's (the last sample of a plateau), in rising order.
std::vector<std::size_t> cepstrum_peak_indices(std::span<const double> values, std::size_t first, std::size_t last,
                                               double threshold);

/// A peak of a cepstrum: its delay and its signed level.
struct CepstrumPeak {
    double delay_s = 0.0;
    double level = 0.0;

    bool operator==(const CepstrumPeak&) const = default;
};

/// The peaks between two delays, strongest first.
std::vector<CepstrumPeak> cepstrum_reflections(const Cepstrum& cepstrum, double first_delay_s, double last_delay_s,
                                               double threshold);

/// The first reflection within 20 dB of the direct sound in the 20 ms after it, on the response's envelope.
std::optional<Reflection> first_reflection(dsp::SignalView ir, std::size_t onset, double fs);

} // namespace korvel::acoustics
