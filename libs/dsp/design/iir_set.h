#pragma once

#include "dsp/design/iir_filter.h"
#include "dsp/signal/biquad.h"

#include <span>
#include <string_view>
#include <vector>

namespace korvel::dsp {

/// The name of a type, the same in every language; one that has no name acts as a Butterworth and is called so.
std::string_view filter_type_name(FilterType type);

/// The sections of one filter; none when it is disabled or its pass type does not suit its type.
/// A frequency outside (0, fs/2) or a Q that is not positive is designed at the nearest stable value.
Cascade evaluate_iir_filters(const IIRFilter& filter, double fs);

/// The sections of every filter, in list order.
Cascade iir_set_sections(std::span<const IIRFilter> filters, double fs);

/// The magnitude of a cascade in dB, floored at -120 dB; frequencies are clamped to [0, fs/2].
std::vector<double> sections_magnitude_db(CascadeView sections, std::span<const double> freqs_hz, double fs);

/// The magnitude of a filter list in dB; 0 dB everywhere when the sample rate is unusable.
std::vector<double> iir_set_magnitude_db(std::span<const IIRFilter> filters, std::span<const double> freqs_hz,
                                         double fs);

/// The current filters without those made for room modes, followed by the new ones.
std::vector<IIRFilter> replace_modal_filters(std::span<const IIRFilter> current, std::span<const IIRFilter> modal);

} // namespace korvel::dsp
