#pragma once

#include "acoustics/room/room_position.h"
#include "dsp/signal/types.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

/// The acoustics of a room read from the impulse responses of its measurement positions: decay times and clarity per
/// octave band (ISO 3382-1), reflections, the spread of the positions and the modes below 250 Hz. Nothing here draws.
namespace korvel::acoustics {

/// The three decay times of ISO 3382-1, in their order.
enum class DecayMetric : std::uint8_t { Edt, T20, T30 };
inline constexpr std::array decay_metrics{DecayMetric::Edt, DecayMetric::T20, DecayMetric::T30};

/// What became of one decay time of one band.
enum class DecayStatus : std::uint8_t {
    Valid,
    Lengthened,     ///< Measured, but too short for its band: the band filter's own ringing may lengthen it.
    TooLittleRange, ///< The band does not stand far enough above the noise.
    ResponseEnds,   ///< The response ends before the decay reaches the end of this metric's range.
    /// The band stands far enough over its noise, but its decay meets that noise before it reaches the end of this
    /// metric's range.
    MeetsNoise,
    /// The response is cut so early in its decay that what the cut took off, guessed from its late slope, decides
    /// the time: over the range that energy may lie in, from the guess to four times over it or to as much more as the
    /// band's curve before the cut and the octaves beside it allow, the time moves by more than 5 %.
    CutTooSoon,
    /// The response is cut in its decay before its late decay falls far enough to tell its slope, so that what the
    /// cut took off cannot be guessed.
    LateSlopeUnknown,
    /// What follows the direct sound lies mostly outside the band: its filter reads what its skirts pass of other
    /// frequencies (an anechoic response's ringing, or a decay too short for the band), no decay of its own.
    OutsideBand,
    /// Nothing follows the direct sound: the response ends at its peak, and holds no decay in any band.
    NothingFollows,
    /// The response holds next to nothing between the band's edges, or less than its filter passes of the bands
    /// beside them: the band has nothing of its own to read.
    EmptyBand,
};

/// What limits a decay time that a band's range withholds.
enum class RangeNeed : std::uint8_t {
    Range, ///< The metric's own range over the noise (ISO 3382-1).
    /// The noise's scatter: the range needed is the one at which it would move the time by no more than its
    /// precision, further than the band's range over its noise, which exceeds the metric's own.
    Scatter,
    /// The rounding of a file's samples without dither, whose error copies the signal: the margin is how far the
    /// decay curve stands over what that rounding may put into the band from the end of the metric's fit on, and the
    /// range needed the one at which it could move the time by no more than its precision.
    Rounding,
};

/// One decay time of one band of one position.
struct DecayTime {
    DecayStatus status = DecayStatus::TooLittleRange;
    double time_s = 0.0;     ///< With a time.
    double margin_db = 0.0;  ///< Without: the band's level over the noise (or over its end, when it ends first),
    double needed_db = 0.0;  ///< and the range that this metric needs.
    double reached_db = 0.0; ///< The decay's level, under its start, that the metric's fit must reach: -10, -25, -35.
    /// What the range needed is needed for, where the band lacks its time for its range.
    RangeNeed needed_for = RangeNeed::Range;

    bool has_time() const { return status == DecayStatus::Valid || status == DecayStatus::Lengthened; }
    /// The margin to 0.1 dB, rounded down, so that a margin short of the range needed never reads as that range.
    double shown_margin_db() const { return std::floor(margin_db * 10.0 + 1e-9) / 10.0; }
    bool operator==(const DecayTime&) const = default;
};

/// C50, C80, D50 and Ts of a band.
struct Clarity {
    double c50_db = 0.0;
    std::optional<double> c80_db; ///< None where less than 80 ms follow the direct sound.
    double d50 = 0.0;             ///< A fraction, 0 to 1.
    std::optional<double> ts_s;   ///< None where the noise's scatter leaves it unknown to 5 %.

    bool operator==(const Clarity&) const = default;
};

/// Clarity needs its band to stand this far over its noise (from 125 Hz), and further where the noise's scatter would
/// move a figure past its accuracy: `clarity_accuracy_db` for C50 and C80, `definition_accuracy` for D50, 5 % for Ts.
inline constexpr double clarity_range_db = 20.0;
inline constexpr double clarity_accuracy_db = 0.5;
inline constexpr double definition_accuracy = 0.012;

/// C50, D50 and Ts need this long after the direct sound, C80 `c80_limit_s` (ISO 3382-1): a response that ends sooner
/// cuts off the late energy they weigh the early against.
inline constexpr double c50_limit_s = 0.05;
inline constexpr double c80_limit_s = 0.08;

/// One octave band of one position.
struct BandResult {
    double centre_hz = 0.0;     ///< Nominal: 16, 31.5, 63, ... 8000.
    double margin_db = 0.0;     ///< The band's peak over its noise, or over the decay's end where it ends first.
    bool ends_in_decay = false; ///< The response ends in the band's decay, before any noise.
    /// It ends in its decay where the file's samples sink into their rounding, not where the file is cut.
    bool rounded_away = false;
    /// Some clarity figure is withheld: the response ends in the decay where what the cut took off would weigh more
    /// than half of the late energy.
    bool clarity_cut_short = false;
    /// Where a clarity figure is withheld for having nothing after its limit to weigh the early energy against (an
    /// anechoic response, whose band falls to its floor before it): that limit, 50 or 80 ms; else 0.
    double clarity_empty_after_s = 0.0;
    /// Clarity is withheld for what follows the band's direct sound lying mostly outside its edges: its late energy
    /// is what the filter's skirts pass of other frequencies, no room's.
    bool clarity_outside_band = false;
    /// Where a clarity figure is withheld for the noise, how far the band would need to stand over it to read the
    /// figure: `clarity_range_db` where it stands less, further where the noise's scatter would move the figure past
    /// its accuracy; else 0.
    double clarity_needed_db = 0.0;
    /// Where the band keeps C50 and D50, whether the noise withholds its C80 or its Ts: each figure it lacks has one
    /// reason, and one that the noise does not withhold is withheld for the cut.
    bool c80_withheld_for_noise = false;
    bool ts_withheld_for_noise = false;
    /// Where the band's response ends, in a noise or in its decay, it stands no higher than what the rounding of the
    /// file's samples to their grid (16- or 24-bit codes, or floats) puts into it: the file, not the measurement,
    /// sets its floor.
    bool noise_is_rounding = false;
    std::array<DecayTime, 3> decay; ///< By `DecayMetric`.
    std::optional<Clarity> clarity; ///< From 125 Hz, where the band stands far enough over the noise, and 50 ms follow.
    double after_direct_s = 0.0;    ///< How long the response runs after the band's direct sound.

    const DecayTime& metric(DecayMetric which) const { return decay[static_cast<std::size_t>(which)]; }
    bool operator==(const BandResult&) const = default;
};

/// The first strong reflection after the direct sound.
struct Reflection {
    double delay_s = 0.0;  ///< After the direct sound.
    double level_db = 0.0; ///< Relative to the direct sound, negative below it.

    bool operator==(const Reflection&) const = default;
};

/// A copy of the direct sound that comes back later: its delay after the direct sound and its signed level relative
/// to it (negative: inverted).
struct ReflectedCopy {
    double delay_s = 0.0;
    double level = 0.0;
    std::size_t positions = 1;        ///< How many positions hold it: 1 for one position's own.
    std::vector<std::size_t> held_at; ///< Of a reflection of the positions: those that hold it, by index.
    /// Of a reflection of the positions: each holding position's own copy, in the order of `held_at`, its delay and
    /// level there (the reflection's own are their means).
    std::vector<Reflection> own;

    bool operator==(const ReflectedCopy&) const = default;
};

/// Whether a position's reflections were read, and why not.
enum class ReflectionReading : std::uint8_t {
    Read,
    TooShort,       ///< Less than 60 ms follow the direct sound.
    LacksHighs,     ///< Its direct sound holds almost nothing above 4 kHz, and is too long to tell its copies from it.
    NoDirectSound,  ///< Its direct sound does not stand out of the decay that follows it.
    NothingFollows, ///< Nothing follows its direct sound: it ends at its peak.
    /// It ends at its loudest sample, which comes after its direct sound: nothing follows that peak.
    EndsAtALouderArrival,
    /// A driver arrives more than 10 ms after its direct sound's peak, past what the direct sound's shape follows: the
    /// direct sound runs on longer than its copies can be told from it.
    DriverPastReach,
};

/// A real cepstrum, folded so that a reflection of relative amplitude a delayed by t shows a at t.
struct Cepstrum {
    std::vector<double> values;
    double interval_s = 0.0; ///< Between two values.

    bool operator==(const Cepstrum&) const = default;
};

/// What the analysis found at one position.
struct PositionAnalysis {
    std::string name;
    std::vector<BandResult> bands; ///< Every band that the rate holds, 16 Hz to 8 kHz.
    /// Its own first copy within 20 dB in 20 ms, when they are read, whatever the other positions hold; the analysis
    /// lists the reflection that holds it.
    std::optional<Reflection> first_reflection;
    std::optional<Cepstrum> cepstrum;       ///< None for a response too short.
    std::vector<ReflectedCopy> reflections; ///< 0.3 to 50 ms, at least 0.05, strongest first, when they are read.
    ReflectionReading reflection_reading = ReflectionReading::Read;
    dsp::Curve level_db; ///< 1/6 octave, set to 0 dB on average from 200 Hz to 2 kHz.
    /// The level from 15 to 600 Hz in 1/12 octave less its one-octave trend, which shows the modes as peaks and dips
    /// around 0 dB; none for a response whose transform leaves fewer than 16 points there.
    std::optional<dsp::Curve> lf_detail_db;
    double after_direct_s = 0.0; ///< How long the response runs after its onset, to where it ends (`response_end`).

    const BandResult* band(double centre_hz) const;
    bool operator==(const PositionAnalysis&) const = default;
};

/// The mean of one decay time over the positions whose figure holds, or, where none does, over those whose figure the
/// band filter lengthens, as each position's row shows it.
struct MeanDecay {
    double time_s = 0.0;
    std::size_t count = 0;
    bool lengthened = false; ///< Its figures are `DecayStatus::Lengthened`, too short for their band.

    bool operator==(const MeanDecay&) const = default;
};

/// One octave band over all positions.
struct BandSummary {
    double centre_hz = 0.0;
    std::array<std::optional<MeanDecay>, 3> decay; ///< By `DecayMetric`.

    const std::optional<MeanDecay>& metric(DecayMetric which) const { return decay[static_cast<std::size_t>(which)]; }
    bool operator==(const BandSummary&) const = default;
};

/// The clarity of one band averaged over the positions that gave it.
struct ClarityRow {
    double centre_hz = 0.0;
    std::optional<Clarity> mean; ///< D50 as a fraction, Ts in seconds; C80 of the positions that have it.
    std::size_t count = 0;
    std::size_t c80_count = 0; ///< Of those, the positions that have C80,
    std::size_t ts_count = 0;  ///< and those that have Ts.
    /// The shortest time after the direct sound of the positions that lack C80 or every figure for being too short.
    std::optional<double> short_after_direct_s;

    bool operator==(const ClarityRow&) const = default;
};

/// A resonance of the room, common to all positions.
struct RoomMode {
    double freq_hz = 0.0;
    double t60_s = 0.0;
    double level_db = 0.0; ///< Relative to the strongest mode, averaged over the positions.

    bool operator==(const RoomMode&) const = default;
};

/// The analysis of a set of positions, shared read-only once computed.
struct RoomAnalysis {
    std::vector<PositionAnalysis> positions; ///< One per input position, in input order.
    std::vector<BandSummary> bands;          ///< From 16 Hz to 8 kHz, those that some position has.
    std::optional<Cepstrum> cepstrum;        ///< Of the single position, or the positions' mean.
    std::vector<ReflectedCopy> reflections;  ///< Each at the mean over the positions that hold it, strongest first.
    /// `Read` when some position's reflections are read; else why the first position's are not.
    ReflectionReading reflection_reading = ReflectionReading::Read;
    std::vector<ClarityRow> clarity;
    std::optional<dsp::Curve> spread_db; ///< Standard deviation of the positions' levels; two positions or more.
    std::vector<RoomMode> modes;         ///< Below 250 Hz, by frequency.
    dsp::Curve average_level_db;         ///< The positions' power average, 1/6 octave, on the grid of `level_db`.

    bool operator==(const RoomAnalysis&) const = default;
};

/// The nominal centres of the octave bands analysed, 16 Hz to 8 kHz.
std::span<const double> octave_band_centres_hz();

/// The analysis of the positions, of which there is at least one. It runs its loops on the calling thread's pool.
RoomAnalysis compute_room_analysis(std::span<const RoomPosition> positions);

/// The values of a decay time at those of `centres_hz` whose band has a mean of it, in the order of `centres_hz`.
std::vector<double> decay_metric_series(const RoomAnalysis& analysis, std::span<const double> centres_hz,
                                        DecayMetric metric);

/// The room's reverberation above its modes: the mean T20 of the 250 Hz, 500 Hz and 1 kHz bands that have one.
std::optional<double> room_mid_t20(const RoomAnalysis& analysis);

/// Whether `band` lacks C80 or every clarity figure for `position`'s response ending too soon after its direct sound:
/// not where the band's own peak comes 50 ms or more after the response's onset, which ends no sooner for it.
bool cut_short_for_clarity(const PositionAnalysis& position, const BandResult& band);

/// How long the response that is too short for a clarity figure runs after its direct sound, at the shortest: where a
/// band lacks C80 or every figure for it, or, with no band at all, where a position runs less than `c50_limit_s`.
std::optional<double> clarity_cut_short_s(const RoomAnalysis& analysis);

/// The names of the positions too short for a clarity figure, by the same measure as `clarity_cut_short_s`: those
/// whose band lacks C80 or every figure for it, or, with no band at all, those that run less than `c50_limit_s`.
std::vector<std::string> clarity_cut_short_positions(const RoomAnalysis& analysis);

/// The clarity of each band from 125 Hz that some position has, averaged over the positions that give it.
std::vector<ClarityRow> clarity_band_average(std::span<const double> centres_hz,
                                             std::span<const PositionAnalysis> positions);

} // namespace korvel::acoustics
