#pragma once

#include "acoustics/room/room_analysis.h"
#include "dsp/design/auto_eq_settings.h"
#include "dsp/design/iir_filter.h"

#include <optional>
#include <span>
#include <vector>

namespace korvel::acoustics {

/// A filter for one room mode, and how much it matters: the mode's level.
struct ModalFilter {
    double priority = 0.0;
    dsp::IIRFilter filter;
};

/// The locked peaking filter that brings a mode's decay down to the room's: gain 20 log10(T_ref / T), no deeper than
/// `gain_min` (nor above 0 dB), and the Cookbook Q of the mode's own, pi f T / ln 1000, times 10^(gain / 40). The cut's
/// zeros then sit on the mode's poles and its poles decay in T 10^(gain / 20), the room's time: its notch has the
/// mode's Q (the Q of the peak, in that convention). None without a room T20 or with a value that is not finite.
std::optional<ModalFilter> modal_filter_for_mode(const RoomAnalysis& analysis, const dsp::AutoEqParams& params,
                                                 const RoomMode& mode);

/// The mode's own Q: pi f T60 / ln 1000, the Q of a second-order resonance whose decay falls 60 dB in T60.
double mode_q(const RoomMode& mode);

/// Whether a mode rings at least 25 % longer than the room; a mode that rings exactly that much does, whatever the
/// rounding of the room's mean.
bool rings_longer_than_room(const RoomMode& mode, double room_t20_s);

/// How many modes ring at least 25 % longer than the room; 0 without a room T20.
std::size_t correctable_mode_count(const RoomAnalysis& analysis);

/// The modal filters of the Auto EQ for the analysis: those of the modes that ring 25 % longer than the room, are no
/// weaker than -20 dB and lie between `freq_min` and `freq_max`; the loudest that fit beside the locked filters of
/// `current` within `max_filters`, by frequency.
std::vector<dsp::IIRFilter> modal_filters(const RoomAnalysis& analysis, const dsp::AutoEqParams& params,
                                          std::span<const dsp::IIRFilter> current);

} // namespace korvel::acoustics
