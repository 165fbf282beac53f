#pragma once

#include "acoustics/room/octave_bands.h"
#include "acoustics/room/room_analysis.h"
#include "dsp/signal/types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace korvel::acoustics {

/// How a response ends, as far as a band can tell: in a noise that holds its level to the end, or cut in its decay by
/// the end of the file. A cut is the whole file's, a noise each band's own: a file that the bands that can tell read as
/// cut holds no noise in any band.
enum class ResponseEnding : std::uint8_t {
    Untold, ///< The band cannot tell: no decay line is drawn through it, or what follows its line is unclear.
    /// What follows the band's decay line holds a level to the end, one that a cut's decay, at half its line's rate or
    /// faster, could not have left within the level's own error.
    Noise,
    Cut, ///< The band's decay falls to the end of the file.
    /// The file's samples sink into their rounding before it ends: no band is cut, and one that ends no higher than
    /// that rounding ends in it, as in a noise of the rounding's known level.
    Rounded,
};

/// What one band tells, by itself, of how its response ends, and what the file's other bands weigh it against.
struct BandEnding {
    ResponseEnding tells = ResponseEnding::Untold;
    /// Where the band holds a level past its decay's crossing: the most it falls there, three standard errors over its
    /// fall, and over how many samples.
    double held_fall_db = 0.0;
    double held_samples = 0.0;
    /// The slope of the band's decay line, in dB a sample.
    double decay_slope = 0.0;
    /// Where no decay line is drawn through the band and the file is long enough for its noise to hold its level:
    /// whether what follows its peak holds a level, or falls to the end.
    bool held_without_a_decay = false;
    bool fell_without_a_decay = false;
};

/// What the bands that can tell say of their response's ending: a noise where some band holds a level that no cut
/// could have left, its decay going on as slowly as the slowest that a band falling to the file's end shows; else cut
/// where some band falls to the end; else untold. A noise is broadband: a level that a single band holds, told or
/// with no decay line drawn, where bands without one fall to the end and none holds one, tells a cut.
ResponseEnding file_ending(std::span<const BandEnding> bands);

/// The slowest decay, in dB a sample, that a band falling to the file's end shows: the slowest the room is known to
/// decay at, as far as the file can show it. Zero where no band falls to the end.
double slowest_cut_decay(std::span<const BandEnding> bands);

/// Where the decay of a band meets its noise, by Lundeby's iteration, and what is missing beyond it.
struct NoiseCrossing {
    std::size_t crossing = 0;     ///< Samples after the start.
    double noise_energy = 0.0;    ///< The mean squared sample of the noise.
    double late_decay_db_s = 0.0; ///< The slope of the late decay, negative.
    /// Whether the response holds a noise past the crossing, long enough to measure it; else it ends in its decay.
    bool noise_reached = true;
    /// The mean squared sample that the late decay has at the crossing, from which the energy beyond it is added back:
    /// the noise's, or, where the response ends in its decay, the decay's own at its end, where the crossing then lies.
    double tail_level = 0.0;
    /// Whether the late decay's slope is known, which a response that ends in its decay needs to have its end added
    /// back: it falls too little before its end to tell otherwise.
    bool tail_known = true;
    /// Where the response ends in its decay, how far under and over the energy added back for what the cut took off
    /// the room may have held beyond it, as shares of it: each figure is read only where it holds over that range.
    double tail_least = 1.0, tail_most = 1.0;
    /// Where the band's decay stands over its noise by less than its peak sample says, how far it does, in dB: where
    /// no decay line can be drawn to the noise, the envelope's peak; where a decay goes on under what the line took
    /// for the noise, that decay's level over the noise.
    std::optional<double> decay_range_db;
    /// What the band tells, by itself, of how its response ends.
    BandEnding ending;

    /// Where the decay meets its noise, where the curve is integrated on past it to where the noise is read from: the
    /// curve beyond it is mostly what is added back for what the noise hides, and reads no decay time.
    std::optional<std::size_t> meets_noise;

    /// How many samples the noise's level was read over: its scatter, 1 / sqrt(B T) of it over T.
    std::size_t noise_samples = 0;

    /// The standard deviation of the energy added back beyond the crossing, as a sum of samples, where the decay that
    /// goes on under the noise was read from the file with it: none where it is the late line's guess.
    double tail_scatter = 0.0;

    /// The noise to take out of the samples before the crossing: none where it was not reached.
    double subtracted_noise() const { return noise_reached ? noise_energy : 0.0; }
};

/// Lundeby, Vigran, Bietz and Vorländer's method, on the squared samples from the direct sound on of a band
/// `bandwidth_hz` wide, in a response whose bands tell it ends in `file`: a band that cannot tell by itself whether it
/// ends in a noise or in its decay ends in its decay where the file is cut, or where none of its bands tells a noise,
/// for a cut leaves none. `slowest_beside` is `slowest_cut_decay` of the band and the octaves beside it, or of the
/// file's bands where none of those tells: what a cut took off may go on as slowly as that.
NoiseCrossing lundeby_crossing(std::span<const double> energy, double fs, double bandwidth_hz,
                               ResponseEnding file = ResponseEnding::Untold, double slowest_beside = 0.0);

/// What one band tells, by itself, of how its response ends; `band`, `start`, `spread` and `padding` as for
/// `analyse_band`.
BandEnding band_ending(dsp::SignalView band, std::size_t start, const FilterSpread& spread, double fs,
                       double bandwidth_hz, std::size_t padding);

/// The decay times, the margin and the clarity of one band of a response. `band` is the response filtered by the
/// band's reversed filter, whose spread is `spread`: the band's direct sound begins at `start`, the response's own
/// onset lies `spread.reach` samples after it, and the direct sound's centre `spread.delay` samples before that.
/// The decay times and the margin are read from the onset on; from 125 Hz, EDT's 0 dB and clarity count the whole
/// direct sound, clarity's times from the direct sound's centre. The width of `octave` decides which times are too
/// short for the band, and how its noise scatters. Only the zeros that pad the response follow `padding` samples from
/// the end of `band`: clarity's limits are judged where the response ends. `own_decay` says whether what follows the
/// direct sound in the band lies mostly between its edges: where it does not, the band has no decay of its own, and no
/// decay time or clarity. `rounding_from` holds, for each sample of `band`, the energy that the rounding of the file's
/// samples puts into the band from there to its end: clarity's late energy must stand above it. `undithered` is the
/// energy per sample that the rounding of a file without dither may put into the band where it ends, a bound on its
/// error, not a noise: no decay time reads from a range that reaches it. `file` is how the response ends, as its
/// bands tell it (`file_ending`), and `slowest_beside` the slowest decay that the band and the octaves beside it show
/// (`slowest_cut_decay`), or the file's bands where none of those does.
BandResult analyse_band(dsp::SignalView band, std::size_t start, const FilterSpread& spread, double fs,
                        const OctaveBand& octave, std::size_t padding, bool own_decay,
                        std::span<const double> rounding_from, double undithered, ResponseEnding file,
                        double slowest_beside = 0.0);

/// The range over the noise that each decay time needs, in dB (ISO 3382-1).
double needed_range_db(DecayMetric metric);

/// The stretch of the decay curve, in dB under its start, through which a decay time fits its line (ISO 3382-1).
struct FitRange {
    double from_db;
    double to_db;
};

FitRange fit_range(DecayMetric metric);

/// How many times the rounding's own power a file's rounding to its codes puts into it where it was dithered first:
/// triangular dither of one step either way adds twice that power.
inline constexpr double dithered_rounding = 3.0;

/// How much further than the end of a figure's fit the curve of a decay cut short must fall before the cut: there
/// it is the late slope's guess at what the cut took off, which falls short where the decay curves (a room's slows
/// down, a modal band beats).
inline constexpr double cut_range_db = 2.0;

/// Where a response ends: past its last sample that is not zero. The zeros after it pad a file; a measured response
/// holds its noise to its end.
std::size_t response_end(dsp::SignalView ir);

} // namespace korvel::acoustics
