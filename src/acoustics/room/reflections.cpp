#include "acoustics/room/reflections.h"

#include "acoustics/room/decay.h"

#include "base/numeric.h"
#include "dsp/design/linear_system.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <optional>

namespace korvel::acoustics {
namespace {

constexpr double cepstrum_window_s = 0.1;
constexpr double cepstrum_least_s = 0.06;
constexpr double cepstrum_fade_s = 0.04;
constexpr double before_direct_s = 0.001;
constexpr double rfz_window_s = 0.02;
constexpr double first_copy_s = first_reflection_delay_s; ///< Also the half width of the direct sound's shape.
constexpr double last_copy_s = last_reflection_delay_s;
constexpr double least_copy = 0.05;
constexpr std::size_t most_copies = 16;
/// The extra path of one reflection changes by at most twice the distance between two positions: 0.3 ms is 10 cm of
/// path, positions up to 5 cm apart, while two surfaces seldom send copies this close to one position.
constexpr double same_reflection_s = 0.0003;
constexpr int delay_refinements = 2;
constexpr double matched_from_hz = 1000.0;
constexpr double highs_from_hz = 4000.0;
constexpr double least_highs_share = 0.001; ///< 30 dB under the direct sound's whole energy.
constexpr double segment_fade_s = 0.002;
/// The direct sound's own decay is followed this far past its peak at most, and down to this fraction of its
/// envelope's peak (-40 dB).
constexpr double longest_direct_s = 0.01;
constexpr double direct_tail_floor = 1e-4;
/// A multi-way loudspeaker's drivers mostly arrive within this of its loudest one, in either order: there a fresh rise
/// of a band tells a driver (`fresh_rise`), past it up to the direct sound's reach only one that no copy of the whole
/// could make (`rises_as_a_driver`).
constexpr double arrival_spread_s = 0.003;
/// A band holds a driver's own arrival from this share of the direct sound's envelope up (-20 dB), each envelope read
/// as the level of one sample that would reach its top through its own band (`BandPulse`).
constexpr double least_driver_share = 0.01;
/// A later driver's skirt in the octave it shares with an earlier one tops that band up to the band's own rise after
/// the driver starts, which is under 1 ms in the octave about 1 kHz: a copy read this soon after the direct sound, or
/// before a band's fresh arrival past the spread tops it, may be one.
constexpr double driver_skirt_s = arrival_spread_s + 0.001;
/// A copy of the whole holds the same share of the direct sound in every band: the bands agree on a copy when those
/// within `agreeing_ratio` (3 dB) of their median share hold `agreeing_energy` of the direct sound's energy.
constexpr double agreeing_energy = 2.0 / 3.0;
constexpr double agreeing_ratio = 1.4142135623730951;
/// A driver's arrival rises out of its band to more than twice (3 dB over) all the band held before it.
constexpr double fresh_rise = 2.0;
/// A band's own rise is told from a tenth of its top (-10 dB).
constexpr double band_rise_floor = 0.1;
/// The median of |x| for a normal variable of unit spread.
constexpr double median_abs_normal = 0.6744897501960817;
/// A copy stands this many spreads of the diffuse decay over it at least: its largest peak in 50 ms of noise, 2,400 to
/// 4,800 samples at 48 to 96 kHz, lies about four spreads out.
constexpr double copy_over_diffuse = 5.0;
/// And the direct sound this many, 16 dB over the decay's spread where it is widest.
constexpr double direct_over_diffuse = 6.0;
/// The spread is read over three blocks of this length about each point: the decay falls by less across them.
constexpr double spread_block_s = 0.005;
/// And it is told in parts of this length whether the decay has begun: those whose spread is this share of the
/// loudest one's (-18 dB) or less are silent, which a decay's 15 ms hold only where it falls 60 dB in 50 ms or less.
constexpr double spread_part_s = 0.001;
constexpr double silent_part = 0.125;

/// The correlation of a response with a shape, in the spectra of an `n`-point transform, at a delay of any fraction
/// of a sample, and its first two derivatives in the delay: sum over bins of Re(R conj(S) e^{j w d}), each bin but the
/// first and the last twice, as the half of a real signal's spectrum.
struct Correlation {
    double value = 0.0;
    double slope = 0.0;
    double curvature = 0.0;
};

Correlation correlation_at(std::span<const dsp::Complex> response, std::span<const dsp::Complex> shape, std::size_t n,
                           double delay) {
    Correlation out;
    const double step = dsp::two_pi / static_cast<double>(n);
    const dsp::Complex turn = std::polar(1.0, step * delay);
    dsp::Complex rotation = 1.0;
    for (std::size_t k = 0; k < response.size(); ++k, rotation = dsp::multiply(rotation, turn)) {
        const double w = step * static_cast<double>(k);
        const double weight = k == 0 || 2 * k == n ? 1.0 : 2.0;
        const dsp::Complex term = weight * dsp::multiply(dsp::multiply(response[k], std::conj(shape[k])), rotation);
        out.value += term.real();
        out.slope -= w * term.imag();
        out.curvature -= w * w * term.real();
    }
    const auto scale = 1.0 / static_cast<double>(n);
    return {out.value * scale, out.slope * scale, out.curvature * scale};
}

/// The energy of the analytic signal of a response given by its `n`-point half spectrum.
std::vector<double> matched_envelope(std::span<const dsp::Complex> bins, std::size_t n) {
    std::vector<dsp::Complex> analytic(n);
    analytic[0] = bins[0];
    analytic[n / 2] = bins[n / 2];
    for (std::size_t k = 1; k < n / 2; ++k)
        analytic[k] = 2.0 * bins[k];
    dsp::inverse_fft_plan(n).process(analytic);
    const double scale = 1.0 / (static_cast<double>(n) * static_cast<double>(n));
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::norm(analytic[i]) * scale;
    return out;
}

/// Where the direct sound's own decay ends on its envelope, from `least` to `most` at the latest: where it falls under
/// `direct_tail_floor` of its peak, or at the valley before the envelope rises again, which is another arrival's rise.
std::size_t direct_sound_end(std::span<const double> env, std::size_t least, std::size_t most) {
    most = std::min(most, env.size() - 1);
    if (least >= most)
        return std::min(least, most);
    const auto top = static_cast<std::size_t>(
        std::max_element(env.begin(), env.begin() + static_cast<std::ptrdiff_t>(least)) - env.begin());
    const double floor = direct_tail_floor * env[top];
    for (std::size_t i = top + 1; i < most; ++i)
        if (env[i] < floor || env[i + 1] > env[i])
            return std::max(least, i);
    return most;
}

/// Where the direct sound lies in the segment read, in its samples.
struct DirectSoundSpan {
    std::size_t peak = 0;    ///< The direct sound's peak.
    std::size_t onset = 0;   ///< Where the shape starts at the latest: the half width before the onset.
    std::size_t segment = 0; ///< The segment's length.
    std::size_t half = 0;    ///< The half width of the direct sound's shape.
    std::size_t reach = 0;   ///< How far past its peak a driver's own decay is followed at most.
    std::size_t fade = 0;    ///< The fade of each band's end.
};

/// One of the octave bands the direct sound is read in.
struct OctaveBand {
    double centre = 0.0;
    bool lowest = false, highest = false;
};

/// The octave bands from `matched_from_hz` up, the last holding everything above its centre.
std::vector<OctaveBand> matched_octaves(double fs) {
    std::vector<OctaveBand> bands;
    for (double centre = matched_from_hz;; centre *= 2.0) {
        bands.push_back({centre, centre == matched_from_hz, 2.0 * centre >= fs / 2.0});
        if (bands.back().highest)
            return bands;
    }
}

/// The share of an octave band at `f`, the bands' shares summing to one: a squared cosine across each octave, the
/// lowest band holding everything under its centre and the highest everything over its own.
double octave_share(double f, const OctaveBand& band) {
    const double x = std::log2(std::max(f, 1.0) / band.centre);
    if (x < 0.0)
        return band.lowest ? 1.0 : x < -1.0 ? 0.0 : std::pow(std::sin(dsp::pi * (x + 1.0) / 2.0), 2);
    return band.highest ? 1.0 : x >= 1.0 ? 0.0 : std::pow(std::cos(dsp::pi * x / 2.0), 2);
}

/// The octave band `band` of a half spectrum of an `n`-point transform.
std::vector<dsp::Complex> octave_band(std::span<const dsp::Complex> bins, std::size_t n, double fs,
                                      const OctaveBand& band) {
    std::vector<dsp::Complex> out(bins.size());
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = octave_share(static_cast<double>(k) * fs / static_cast<double>(n), band) * bins[k];
    return out;
}

/// The direct sound's shape in the matched octave bands: each band's share of each bin, the shape's part in it and
/// that part's energy.
struct ShapeBands {
    std::vector<std::vector<double>> shares;
    std::vector<std::vector<dsp::Complex>> parts;
    std::vector<double> energies;
    std::vector<double> next; ///< Each part's correlation with itself one sample on.
};

ShapeBands shape_bands(std::span<const dsp::Complex> shape, std::size_t n, double fs) {
    ShapeBands out;
    for (const OctaveBand& band : matched_octaves(fs)) {
        std::vector<double> share(shape.size());
        std::vector<dsp::Complex> part(shape.size());
        double energy = 0.0, next = 0.0;
        for (std::size_t k = 0; k < shape.size(); ++k) {
            share[k] = octave_share(static_cast<double>(k) * fs / static_cast<double>(n), band);
            part[k] = share[k] * shape[k];
            const double power = (k == 0 || 2 * k == n ? 1.0 : 2.0) * share[k] * std::norm(shape[k]);
            energy += power;
            next += power * std::cos(dsp::two_pi * static_cast<double>(k) / static_cast<double>(n));
        }
        out.shares.push_back(std::move(share));
        out.parts.push_back(std::move(part));
        out.energies.push_back(energy / static_cast<double>(n));
        out.next.push_back(next / static_cast<double>(n));
    }
    return out;
}

/// The level of a copy of the whole, read from each band's correlation with the shape's part in it. A copy of the
/// whole holds the same share of the direct sound in every band: where the bands agree on a share (those within 3 dB
/// of their median share, weighed by their parts' energies, hold `agreeing_energy` of the shape), it is their mean. A
/// later driver's skirt in the octave it shares with an earlier driver holds a share of that octave alone and falls
/// away from it by its crossover's slope: where the bands disagree, a copy is only the share that bands holding
/// `agreeing_energy` of the shape all reach, on the median's side.
double common_share(std::span<const double> correlations, std::span<const double> energies) {
    struct Share {
        double level;
        double weight;
    };
    std::vector<Share> shares;
    double total = 0.0;
    for (std::size_t b = 0; b < correlations.size(); ++b)
        if (energies[b] > 0.0) {
            shares.push_back({correlations[b] / energies[b], energies[b]});
            total += energies[b];
        }
    if (shares.empty())
        return 0.0;
    std::ranges::sort(shares, {}, &Share::level);
    double below = 0.0;
    auto median = shares.begin();
    while ((below += median->weight) < 0.5 * total && median + 1 != shares.end())
        ++median;
    const double middle = median->level;
    double agreeing = 0.0, agreeing_sum = 0.0;
    for (const Share& share : shares)
        if (share.level * middle > 0.0 && std::abs(share.level) * agreeing_ratio >= std::abs(middle) &&
            std::abs(share.level) <= agreeing_ratio * std::abs(middle)) {
            agreeing += share.weight;
            agreeing_sum += share.weight * share.level;
        }
    if (agreeing >= agreeing_energy * total)
        return agreeing_sum / agreeing;
    // From the median's far side in, to the share that `agreeing_energy` of the shape reaches.
    double reached = 0.0;
    if (middle >= 0.0) {
        for (auto share = shares.rbegin(); share != shares.rend(); ++share)
            if ((reached += share->weight) >= agreeing_energy * total)
                return std::max(0.0, share->level);
    } else {
        for (const Share& share : shares)
            if ((reached += share.weight) >= agreeing_energy * total)
                return std::min(0.0, share.level);
    }
    return 0.0;
}

/// `common_share` of a copy at a delay of any fraction of a sample.
double common_share_at(std::span<const dsp::Complex> response, const ShapeBands& bands, std::size_t n, double delay) {
    std::vector<double> correlations;
    for (const std::vector<dsp::Complex>& part : bands.parts)
        correlations.push_back(correlation_at(response, part, n, delay).value);
    return common_share(correlations, bands.energies);
}

/// A band's own response to one sample, `band` being its share of each bin of an `n`-point transform.
struct BandPulse {
    std::size_t rise = 0; ///< How many samples an arrival takes to rise in the band, from a tenth of its top.
    /// The top of its envelope: an arrival of one sample reaches no more in the band. A narrow band holds an arrival
    /// of the same level lower than a wide one does, by its share of the width: so the levels of arrivals in two
    /// bands are compared over their pulses' tops.
    double top = 0.0;
};

BandPulse band_pulse(std::span<const dsp::Complex> band, std::size_t n) {
    // Its response to a sample amid the transform, that no side of it wraps around.
    std::vector<dsp::Complex> centred(band.begin(), band.end());
    for (std::size_t k = 1; k < centred.size(); k += 2)
        centred[k] = -centred[k];
    const std::vector<double> env = matched_envelope(centred, n);
    const std::size_t middle = n / 2;
    std::size_t rise = 0;
    while (rise < middle && env[middle - rise - 1] >= band_rise_floor * env[middle])
        ++rise;
    return {rise + 1, env[middle]};
}

/// A driver's own arrival in one band of the direct sound, up to `window`: the last top of the band's envelope that it
/// reaches within the band's own `rise` out of less than 1 / `fresh_rise` of it, all the band held before. A band's
/// own ringing builds up from the pass's own onset, slower than the band lets a fresh arrival rise, and an elliptic
/// filter's beating among it falls; a copy of the whole is no louder than the direct sound it copies in any band. A
/// driver that starts late rises out of the earlier drivers' faint share of its band as fast as the band allows.
std::optional<std::size_t> fresh_arrival(std::span<const double> env, std::size_t window, std::size_t rise,
                                         double first) {
    std::optional<std::size_t> arrival;
    double held = first; // the loudest of the band up to `rise` before `i`
    for (std::size_t i = rise + 1; i + 1 < window; ++i) {
        held = std::max(held, env[i - rise]);
        if (env[i] >= env[i - 1] && env[i] > env[i + 1] && env[i] > fresh_rise * held)
            arrival = i;
    }
    return arrival;
}

/// The response's own band limit, as its share of each bin of the `n`-point half spectrum `raw`: one up to where the
/// spectrum falls for good at the top, and past that the fall itself, the mean of its log-magnitude over a
/// hundredth of the rate against its median over the top octave. The comb of a copy weaker than the direct sound
/// averages to nothing in the log-magnitude over its period, so the mean follows the limit. Empty where the top
/// octave holds no fall of 20 dB, as a response whose own band ends lower.
std::vector<double> band_limit(std::span<const dsp::Complex> raw, std::size_t n) {
    const std::size_t bins = raw.size();
    const std::size_t top_octave = bins / 2;
    const auto width = std::max<std::size_t>(1, static_cast<std::size_t>(0.005 * static_cast<double>(n)));
    std::vector<double> level(bins);
    for (std::size_t k = 0; k < bins; ++k)
        level[k] = std::log(std::max(dsp::bin_magnitude(raw[k]), 1e-300));
    std::vector<double> smooth(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const std::size_t from = saturating_sub(k, width), to = std::min(bins, k + width + 1);
        double sum = 0.0;
        for (std::size_t j = from; j < to; ++j)
            sum += level[j];
        smooth[k] = sum / static_cast<double>(to - from);
    }
    std::vector<double> upper(smooth.begin() + static_cast<std::ptrdiff_t>(top_octave), smooth.end());
    const auto middle = upper.begin() + static_cast<std::ptrdiff_t>(upper.size() / 2);
    std::ranges::nth_element(upper, middle);
    const double reference = *middle;
    // Where the smoothed spectrum last stands within 3 dB of that median: past it, it falls for good.
    constexpr double half_power = 0.34657359027997264; // ln 2 / 2
    std::size_t edge = bins;
    for (std::size_t k = bins; k-- > top_octave;)
        if (smooth[k] >= reference - half_power) {
            edge = k + 1;
            break;
        }
    // A fall of at least 20 dB by the top, else no band limit lies in the file.
    if (edge >= bins || !(smooth[bins - 1] < reference - std::log(10.0)))
        return {};
    std::vector<double> share(bins, 1.0);
    for (std::size_t k = edge; k < bins; ++k)
        share[k] = std::min(1.0, std::exp(smooth[k] - reference));
    return share;
}

/// A band's fresh arrival: where it tops, how many times the band's share of the first arrival it reaches (in
/// energy), and where its own decay would end it.
struct FreshRise {
    std::size_t at = 0;
    double over_first = 0.0;
    std::size_t end = 0;
};

/// One octave band of the direct sound's shape, and where it ends.
struct ShapeBand {
    OctaveBand octave;
    std::size_t end = 0;
    bool holds_first = false;             ///< It holds the first arrival, that at the direct sound's peak.
    bool late = false;                    ///< A driver arrives in it afresh after the first arrival's end.
    std::size_t arrival = 0;              ///< Where, if it does.
    std::size_t rise = 0;                 ///< The band's own rise.
    std::size_t first_at = 0;             ///< Where the band's share of the first arrival tops.
    double arrival_share = 0.0;           ///< The arrival's level over the first arrival's, in the band.
    std::optional<FreshRise> past_spread; ///< Its last fresh arrival after the spread, loud enough to be a driver's.
};

/// The share of a band that keeps `end` samples of a signal, fading over the last `fade` of them.
double kept_share(std::size_t i, std::size_t end, std::size_t fade) {
    if (i >= end)
        return 0.0;
    const std::size_t left = end - i;
    return left > fade ? 1.0
                       : 0.5 - 0.5 * std::cos(dsp::pi * static_cast<double>(left) / static_cast<double>(fade + 1));
}

/// Takes back the fresh arrivals of `bands` that are copies of the whole, not drivers. A cluster of copies louder than
/// the direct sound rises afresh in the octave where their delays add up, as a later driver would, but a copy of the
/// whole holds the same share of the direct sound in every band: the nearest bands below and above that hold the first
/// arrival and rise afresh in none of their own hold it too, at its time (within half the arriving band's rise) and
/// within 3 dB of the share it rose to, under what would make them rise afresh. A driver adds to the bands beside its
/// own only its skirt, at another share, or rises in them as well, past the fresh rise.
void take_back_copies_of_the_whole(std::span<ShapeBand> bands, std::span<const dsp::Complex> raw,
                                   std::span<const dsp::Complex> response, std::span<const double> weights,
                                   std::size_t n, double fs, const DirectSoundSpan& at, std::size_t whole_end) {
    if (std::ranges::none_of(bands, &ShapeBand::late))
        return;
    // The first arrival alone, every band kept to its end, and the response less it, both as matched.
    dsp::Signal first_arrival(at.segment);
    for (const ShapeBand& band : bands) {
        const dsp::Signal own = dsp::irfft(octave_band(raw, n, fs, band.octave), n);
        for (std::size_t i = 0; i < whole_end; ++i)
            first_arrival[i] += kept_share(i, whole_end, at.fade) * own[i];
    }
    std::vector<dsp::Complex> first_bins = dsp::rfft_padded(first_arrival, n);
    std::vector<dsp::Complex> cross(first_bins.size());
    for (std::size_t k = 0; k < first_bins.size(); ++k) {
        first_bins[k] *= weights[k];
        cross[k] = dsp::multiply(response[k] - first_bins[k], std::conj(first_bins[k]));
    }
    struct Holding {
        std::size_t band = 0;
        dsp::Signal correlation;
        double energy = 0.0;
    };
    std::vector<Holding> holding;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const ShapeBand& band = bands[b];
        if (band.late || !band.holds_first)
            continue;
        std::vector<dsp::Complex> part(cross.size());
        double energy = 0.0;
        for (std::size_t k = 0; k < part.size(); ++k) {
            const double share = octave_share(static_cast<double>(k) * fs / static_cast<double>(n), band.octave);
            part[k] = share * cross[k];
            energy += (k == 0 || 2 * k == n ? 1.0 : 2.0) * share * std::norm(first_bins[k]);
        }
        if (energy > 0.0)
            holding.push_back({b, dsp::irfft(std::move(part), n), energy / static_cast<double>(n)});
    }
    for (std::size_t b = 0; b < bands.size(); ++b) {
        ShapeBand& band = bands[b];
        if (!band.late)
            continue;
        const std::size_t lag = saturating_sub(band.arrival, band.first_at);
        const std::size_t from = std::max<std::size_t>(1, saturating_sub(lag, band.rise / 2));
        const std::size_t to = std::min(at.segment - 1, lag + band.rise / 2 + 1);
        const auto holds = [&](const Holding& other) {
            const std::span<const double> c = other.correlation;
            for (std::size_t i = from; i < to; ++i)
                if (const double share = std::abs(c[i]) / other.energy;
                    std::abs(c[i]) >= std::abs(c[i - 1]) && std::abs(c[i]) >= std::abs(c[i + 1]) &&
                    share * agreeing_ratio >= band.arrival_share && share <= agreeing_ratio * band.arrival_share &&
                    share * share < fresh_rise)
                    return true;
            return false;
        };
        const auto above = std::ranges::find_if(holding, [&](const Holding& other) { return other.band > b; });
        const bool held = !holding.empty() && (above == holding.begin() || holds(*std::prev(above))) &&
                          (above == holding.end() || holds(*above));
        if (held) {
            band.late = false;
            band.end = whole_end;
        }
    }
}

/// Whether a band's fresh arrival of `level` rises over `first`, the band's share of the first arrival, as no copy of
/// the whole can: by more than a driver's least share inverted (20 dB).
bool rises_as_a_driver(double level, double first) {
    return least_driver_share * level > first;
}

/// Takes as drivers the fresh arrivals of `bands` after the drivers' spread that a copy of the whole cannot be, and
/// says whether any is. A copy comes back no louder than what it copies, and copies that meet in one band add up there
/// by a few decibels: an arrival that rises in its band more than a driver's least share inverted (20 dB) over the
/// band's share of the first arrival is a driver, however late within the direct sound's reach. Its skirts in the
/// other bands rise afresh at its time, within the slower band's rise, and are that driver too.
bool take_later_drivers(std::span<ShapeBand> bands) {
    struct Driver {
        std::size_t at = 0, rise = 0;
    };
    std::vector<Driver> drivers;
    for (const ShapeBand& band : bands)
        if (band.past_spread && rises_as_a_driver(band.past_spread->over_first, 1.0))
            drivers.push_back({band.past_spread->at, band.rise});
    for (ShapeBand& band : bands) {
        if (!band.past_spread)
            continue;
        const FreshRise& rise = *band.past_spread;
        const bool of_a_driver = std::ranges::any_of(drivers, [&](const Driver& driver) {
            const std::size_t apart = rise.at > driver.at ? rise.at - driver.at : driver.at - rise.at;
            return apart <= std::max(band.rise, driver.rise);
        });
        if (!of_a_driver)
            continue;
        band.late = true;
        band.arrival = rise.at;
        band.arrival_share = std::sqrt(rise.over_first);
        band.end = rise.end;
    }
    return !drivers.empty();
}

/// Takes back the highest band's fresh arrival where it alone rises afresh, every band holding the first arrival, by
/// less than a driver rises out of another's skirt (20 dB): that is copies of the whole. Where a file splits each
/// arrival between two samples, the highest band holds the least of the direct sound (none at half the rate) and of a
/// copy at another fraction more, and two copies a few samples apart add up there while they cancel an octave down: so
/// no band beside it holds the rise as a copy's. A driver arriving late in that band alone, where the others already
/// sound, rises out of their faint skirts.
void take_back_a_rise_in_the_highs(std::span<ShapeBand> bands, std::size_t whole_end) {
    if (bands.empty() || !bands.back().late ||
        !std::ranges::all_of(bands, [](const ShapeBand& band) { return band.holds_first; }) ||
        std::ranges::any_of(bands.first(bands.size() - 1), &ShapeBand::late))
        return;
    ShapeBand& highest = bands.back();
    if (!rises_as_a_driver(highest.arrival_share * highest.arrival_share, 1.0)) {
        highest.late = false;
        highest.end = whole_end;
    }
}

/// The direct sound's shape, and how far past its peak its drivers' skirts may lie in the bands they share.
struct DirectSoundShape {
    dsp::Signal shape;
    std::size_t skirts_end = 0;
    std::size_t start = 0; ///< Where the shape starts: nothing before it is the direct sound's.
};

/// The direct sound's shape in the matched response given by its `n`-point half spectrum. A multi-way loudspeaker's
/// direct sound is all its drivers' arrivals, a few milliseconds apart in either order, each in its own band: so it is
/// taken in octave bands from `matched_from_hz`, each from the segment's start to the end of the direct sound's decay,
/// or, in a band where a driver arrives afresh (`fresh_arrival`), starting within `arrival_spread_s` of the direct
/// sound's peak and topping the band up to the band's own rise after, or later, up to the direct sound's `reach`,
/// where no copy of the whole could rise so (`take_later_drivers`), and later than that end, to the end of that
/// driver's own decay: at least 0.3 ms past its arrival, and on while the band's envelope falls, up to `reach`. So no
/// driver's arrival reads as a copy of the others, a copy of the whole that comes back while one driver still sounds
/// lies in none of the bands' shapes, and a single driver's shape is the one its whole envelope gives. An arrival
/// afresh at once in every band that holds the direct sound is no driver, which holds its own band alone, but a copy of
/// the whole louder than it, and is left to be read as one; arrivals afresh at their own times in the bands are
/// drivers, as a tweeter and a mid after a woofer that is first but faint. None where a driver rises so past the
/// `reach`: the shape would hold only the faint start of the direct sound, and the copies that come back while that
/// driver sounds could not be told from it.
std::optional<DirectSoundShape> direct_sound_shape(std::span<const dsp::Complex> raw, std::span<const double> weights,
                                                   std::size_t n, double fs, const DirectSoundSpan& at) {
    const std::vector<double> limit = band_limit(raw, n);
    std::vector<dsp::Complex> response(raw.size());
    for (std::size_t k = 0; k < raw.size(); ++k)
        response[k] = weights[k] * raw[k];
    const std::size_t window = std::min(at.segment, at.peak + static_cast<std::size_t>(arrival_spread_s * fs));
    const std::vector<double> whole = matched_envelope(response, n);
    const double whole_top = *std::max_element(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(window));
    const std::size_t whole_end = direct_sound_end(whole, at.peak + at.half, std::min(at.segment, at.peak + at.reach));
    // The first arrival's level, within the matched response's own rise of the direct sound's peak.
    const std::vector<dsp::Complex> matched(weights.begin(), weights.end());
    const BandPulse whole_pulse = band_pulse(matched, n);
    const double first_top = *std::max_element(
        whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min(window, at.peak + whole_pulse.rise + 1)));

    std::vector<ShapeBand> bands;
    std::size_t start = at.onset;
    const auto spread = static_cast<std::size_t>(arrival_spread_s * fs);
    for (const OctaveBand& octave : matched_octaves(fs)) {
        ShapeBand band{octave, whole_end};
        const std::vector<double> env = matched_envelope(octave_band(response, n, fs, octave), n);
        const BandPulse pulse = band_pulse(octave_band(matched, n, fs, octave), n);
        const double to_whole = whole_pulse.top / pulse.top;
        // The band's share of the first arrival, which it holds within its own rise of the direct sound's peak and
        // before the first arrival's end: a driver that starts within that rise but after that end is another one.
        const std::size_t first_end = std::min(window, std::min(at.peak + pulse.rise, whole_end) + 1);
        const auto first_top_at = std::max_element(env.begin(), env.begin() + static_cast<std::ptrdiff_t>(first_end));
        const double first = *first_top_at;
        band.first_at = static_cast<std::size_t>(first_top_at - env.begin());
        band.holds_first = to_whole * first >= least_driver_share * first_top;
        // A driver starts within the spread, and tops its band up to the band's own rise after its start.
        const std::size_t spread_end = std::min(at.segment, window + pulse.rise);
        const std::optional<std::size_t> arrival = fresh_arrival(env, spread_end, pulse.rise, first);
        if (arrival && *arrival + at.half > whole_end && to_whole * env[*arrival] >= least_driver_share * whole_top) {
            band.late = true;
            band.arrival = *arrival;
            band.arrival_share = std::sqrt(env[*arrival] / first);
            band.end = direct_sound_end(env, *arrival + at.half, std::min(at.segment, *arrival + at.reach));
        }
        // Past the spread, up to the direct sound's reach, the band's last fresh arrival, if it is loud enough to be a
        // driver's.
        if (const std::optional<std::size_t> later =
                fresh_arrival(env, std::min(at.segment, at.peak + at.reach + pulse.rise), pulse.rise, first);
            later && *later + 1 >= spread_end && to_whole * env[*later] >= least_driver_share * whole_top)
            band.past_spread =
                FreshRise{*later, env[*later] / first,
                          direct_sound_end(env, *later + at.half, std::min(at.segment, *later + at.reach))};
        // One that rises so past the reach is a driver the shape cannot follow, of which the direct sound within the
        // reach is only the faint start.
        if (const std::optional<std::size_t> beyond = fresh_arrival(env, at.segment, pulse.rise, first);
            beyond && *beyond > at.peak + at.reach + pulse.rise && rises_as_a_driver(env[*beyond], first) &&
            to_whole * env[*beyond] >= least_driver_share * whole_top)
            return std::nullopt;
        band.rise = pulse.rise;
        bands.push_back(band);
        // An earlier driver within the spread, faint to the onset's sample but a driver in its own band, starts the
        // direct sound.
        for (std::size_t i = saturating_sub(at.onset, spread); i < start; ++i)
            if (to_whole * env[i] >= least_driver_share * whole_top) {
                start = saturating_sub(i, at.half);
                break;
            }
    }
    const bool later_driver = take_later_drivers(bands);
    take_back_copies_of_the_whole(bands, raw, response, weights, n, fs, at, whole_end);
    take_back_a_rise_in_the_highs(bands, whole_end);
    // A copy of the whole tops every band at once, within half the slowest band's rise.
    std::size_t earliest = at.segment, latest = 0, slowest = 0;
    for (const ShapeBand& band : bands)
        if (band.late) {
            earliest = std::min(earliest, band.arrival);
            latest = std::max(latest, band.arrival);
            slowest = std::max(slowest, band.rise);
        }
    if (!later_driver && 2 * latest <= 2 * earliest + slowest &&
        std::ranges::all_of(bands, [](const ShapeBand& band) { return band.late || !band.holds_first; }))
        for (ShapeBand& band : bands)
            band.end = whole_end;

    dsp::Signal shape(at.segment);
    for (const ShapeBand& band : bands) {
        const dsp::Signal own = dsp::irfft(octave_band(raw, n, fs, band.octave), n);
        dsp::Signal kept(band.end);
        for (std::size_t i = start; i < band.end; ++i)
            kept[i] = kept_share(i, band.end, at.fade) * own[i];
        for (std::size_t i = 0; i < band.end; ++i)
            shape[i] += kept[i];
        // A band that holds nothing where the limit falls has nothing of it to ring on.
        const auto band_top = static_cast<std::size_t>(2.0 * band.octave.centre * static_cast<double>(n) / fs);
        if (limit.empty() || (!band.octave.highest && limit[std::min(band_top, limit.size() - 1)] >= 1.0))
            continue;
        // What the band limit rings on past the cut: the kept part through the limit once more, less the kept part
        // itself, which the limit leaves as it is wherever it passes the band whole.
        std::vector<dsp::Complex> bins = dsp::rfft_padded(kept, n);
        for (std::size_t k = 0; k < bins.size(); ++k)
            bins[k] *= limit[k];
        const dsp::Signal limited = dsp::irfft(std::move(bins), n);
        const std::size_t from = band.end - std::min(band.end, at.fade);
        const std::size_t to = std::min(at.segment, band.end + at.reach);
        for (std::size_t i = from; i < to; ++i) {
            const double fade_out = kept_share(i, to, at.fade);
            shape[i] +=
                (1.0 - kept_share(i, band.end, at.fade)) * fade_out * (limited[i] - (i < band.end ? kept[i] : 0.0));
        }
    }
    // A later driver's skirt tops the bands it shares up to the band's own rise after the driver starts, and so does
    // one past the spread that rises too little to be told from a copy of the whole by its own band: up to there a
    // copy is read by the share its bands hold in common, which a copy of the whole holds and a driver does not.
    auto skirts = static_cast<std::size_t>(driver_skirt_s * fs);
    for (const ShapeBand& band : bands)
        if (band.past_spread)
            skirts = std::max(skirts, band.past_spread->at + band.rise - at.peak);
    return DirectSoundShape{std::move(shape), skirts, start};
}

/// The median absolute value of `values`, over that of a normal variable: its spread, whatever a few outliers.
double spread_of(std::span<const double> values, std::vector<double>& scratch) {
    scratch.resize(values.size());
    std::ranges::transform(values, scratch.begin(), [](double value) { return std::abs(value); });
    const auto middle = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
    std::ranges::nth_element(scratch, middle);
    return *middle / median_abs_normal;
}

/// The spread of the diffuse decay at each point of a correlation: that of the block of `block` points that holds it
/// and of the blocks on both sides, since the decay falls. Where the decay starts abruptly after a silent gap, that
/// span holds both, and its median would fall to the silence: so the span is read in parts of `part` points, those
/// whose spread is `silent_part` of the loudest one's or less are silent, and a block most of whose parts are not
/// silent is judged only over the span's parts where the decay has begun, the others only over its silent parts.
std::vector<double> diffuse_spreads(std::span<const double> correlation, std::size_t block, std::size_t part) {
    block = std::max<std::size_t>(block, 1);
    part = std::clamp<std::size_t>(part, 1, block);
    const std::size_t blocks = (correlation.size() + block - 1) / block;
    std::vector<double> of_block(blocks);
    std::vector<double> scratch, spans, parts;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t from = saturating_sub(b, 1) * block;
        const std::size_t to = std::min(correlation.size(), (b + 2) * block);
        parts.clear();
        for (std::size_t start = from; start < to; start += part)
            parts.push_back(spread_of(correlation.subspan(start, std::min(part, to - start)), scratch));
        const double loudest = std::ranges::max(parts);
        const auto silent = [&](std::size_t i) { return !(parts[i] > silent_part * loudest); };
        std::size_t own = 0, begun = 0;
        for (std::size_t i = 0, start = from; i < parts.size(); ++i, start += part)
            if (start >= b * block && start < (b + 1) * block) {
                ++own;
                begun += silent(i) ? 0 : 1;
            }
        const bool in_decay = 2 * begun >= own;
        spans.clear();
        for (std::size_t i = 0, start = from; i < parts.size(); ++i, start += part)
            if (silent(i) != in_decay) {
                const std::span<const double> samples = correlation.subspan(start, std::min(part, to - start));
                spans.insert(spans.end(), samples.begin(), samples.end());
            }
        of_block[b] = spread_of(spans, scratch);
    }
    std::vector<double> out(correlation.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = of_block[i / block];
    return out;
}

/// How a file places an arrival that falls between two samples. A converter's band limit delays it by the fraction,
/// and a copy at any delay is the direct sound delayed. A simulation may instead split it between the samples on
/// either side, 1 - f and f of it, L(f) = (1 - f) + f e^{-jw}, which holds less of the highs the nearer it lies to the
/// middle (none at half the rate): the direct sound is then itself split by its own fraction, and a copy at another
/// fraction is the direct sound through L(f) / L(direct), which no delay of it is. Read on the response through the
/// direct sound's own split, L(direct), that copy is the shape through its own: on two samples.
struct Split {
    bool linear = false;
    double direct = 0.0; ///< The direct sound's own fraction, where the split is linear.
};

/// The response less the direct sound, given by its `n`-point half spectrum, through the direct sound's own split.
std::vector<dsp::Complex> split_response(std::span<const dsp::Complex> residual, const Split& split, std::size_t n) {
    std::vector<dsp::Complex> out(residual.size());
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = dsp::multiply(residual[k], (1.0 - split.direct) +
                                                split.direct * std::polar(1.0, -dsp::two_pi * static_cast<double>(k) /
                                                                                   static_cast<double>(n)));
    return out;
}

/// A copy split between two neighbouring lags, its share on the later one `fraction`.
struct SplitCopy {
    double level = 0.0;
    double fraction = 0.0;
};

/// The energy of a shape of `energy`, whose correlation with itself one sample on is `next`, split by `fraction`.
double split_energy(double energy, double next, double fraction) {
    return ((1.0 - fraction) * (1.0 - fraction) + fraction * fraction) * energy +
           2.0 * fraction * (1.0 - fraction) * next;
}

/// The copy that correlations `at` and `next` with a shape, at a lag and the one after, say is split between them: the
/// least-squares pair of shares of the shape (of `energy`, and `next_energy` one sample on), where both share a sign;
/// else the lag whose correlation is the larger alone.
SplitCopy split_copy(double at, double next, double energy, double next_energy) {
    const double det = energy * energy - next_energy * next_energy;
    if (det > 0.0) {
        const double on_first = (energy * at - next_energy * next) / det;
        const double on_second = (energy * next - next_energy * at) / det;
        if (on_first * on_second >= 0.0 && on_first + on_second != 0.0)
            return {on_first + on_second, on_second / (on_first + on_second)};
    }
    return std::abs(at) >= std::abs(next) ? SplitCopy{at / energy, 0.0} : SplitCopy{next / energy, 1.0};
}

/// The direct sound's fractions tried for a linear split.
constexpr int split_fractions = 40;
/// A copy's own energy is read over the shape at this many lags about it, which hold a copy through any split of
/// either kind, or through the ratio of two linear splits: that of the direct sound, 1 / L(direct), falls by
/// (direct / (1 - direct)) each lag, and over its middle the shape itself holds little.
constexpr std::size_t span_lags = 6;
/// A copy tells a linear split from delays where one account leaves unexplained no more than this share of what the
/// other leaves of the copy's own energy. What another arrival close by adds to the copy is left by both; what the
/// shape misses of a multi-way direct sound, much alike by both.
constexpr double split_leaves = 0.5;
/// A file's arrivals are split linearly where the copies that tell it so hold more than this share of the copies' own
/// energy.
constexpr double split_majority = 0.5;

/// The correlations of a shape with itself, from its `n`-point half spectrum, at lags 0 to `lags` - 1.
std::vector<double> shape_autocorrelation(std::span<const dsp::Complex> shape, std::size_t n, std::size_t lags) {
    std::vector<double> out(lags);
    for (std::size_t k = 0; k < shape.size(); ++k) {
        const double power = (k == 0 || 2 * k == n ? 1.0 : 2.0) * std::norm(shape[k]);
        for (std::size_t lag = 0; lag < lags; ++lag)
            out[lag] += power * std::cos(dsp::two_pi * static_cast<double>(k * lag % n) / static_cast<double>(n));
    }
    for (double& value : out)
        value /= static_cast<double>(n);
    return out;
}

/// The half width of a shape's main lobe, in samples, from its correlations with itself at whole lags: where they first
/// cross zero. Two arrivals nearer than that are one to the shape: each tops on the other's main lobe, and what is
/// left of one taken out at a delay or a level slightly off reads as the other.
double main_lobe(std::span<const double> autocorrelation) {
    for (std::size_t lag = 1; lag < autocorrelation.size(); ++lag)
        if (autocorrelation[lag] <= 0.0)
            return static_cast<double>(lag - 1) +
                   autocorrelation[lag - 1] / (autocorrelation[lag - 1] - autocorrelation[lag]);
    return static_cast<double>(autocorrelation.size() - 1);
}

/// The energy that the shape at `span_lags` lags from `from` explains of a response whose correlation with it at lag i
/// is `correlation(i)`, the shape's correlations with itself being `autocorrelation`: the least-squares fit's.
double span_energy(const std::function<double(std::size_t)>& correlation, std::size_t from,
                   std::span<const double> autocorrelation) {
    dsp::MatrixRows gram(span_lags, std::vector<double>(span_lags));
    std::vector<double> held(span_lags);
    for (std::size_t i = 0; i < span_lags; ++i) {
        held[i] = correlation(from + i);
        for (std::size_t j = 0; j < span_lags; ++j)
            gram[i][j] = autocorrelation[i > j ? i - j : j - i];
    }
    const std::optional<std::vector<double>> taps = dsp::solve_linear_system(gram, held);
    if (!taps)
        return 0.0;
    double energy = 0.0;
    for (std::size_t i = 0; i < span_lags; ++i)
        energy += (*taps)[i] * held[i];
    return energy;
}

/// The linear split of a response whose copies, read as delays of its direct sound, are `copies`, if it has one. Each
/// account of a copy is judged by what it leaves unexplained of the copy's own energy, that energy being what the shape
/// at `span_lags` lags about it explains of the response (less the direct sound, `residual`, whose correlation with
/// the shape is `opening`). Both accounts are judged on the response through the same split of the direct sound: a
/// copy delayed is then the shape delayed through that split, a copy split the shape on two samples. The direct
/// sound's fraction is the one under which the copies split leave the least of the copies' energy, and the split is
/// taken where the copies that tell it from delays (`split_leaves`) hold `split_majority` of that energy.
std::optional<Split> linear_split(std::span<const dsp::Complex> residual, std::span<const double> opening,
                                  std::span<const dsp::Complex> shape, std::span<const double> autocorrelation,
                                  std::span<const ReflectedCopy> copies, double fs) {
    if (copies.empty())
        return std::nullopt;
    const std::size_t n = opening.size();
    const double energy = autocorrelation[0], next_energy = autocorrelation[1];
    // Each copy's correlation with the shape at its delay and a sample either side.
    std::vector<std::array<double, 3>> about;
    for (const ReflectedCopy& copy : copies) {
        const double delay = copy.delay_s * fs;
        about.push_back({correlation_at(residual, shape, n, delay - 1.0).value,
                         correlation_at(residual, shape, n, delay).value,
                         correlation_at(residual, shape, n, delay + 1.0).value});
    }
    // Under a split of the direct sound by `direct`, |L|^2 = (1 - 2 p) + p (e^{jw} + e^{-jw}), p = direct (1 - direct):
    // what the copies split leave unexplained of their own energy, and the share of that energy held by the copies
    // that the split explains, leaving `split_leaves` or less of what their delays leave.
    struct Reading {
        double left = 1.0;
        double for_split = 0.0;
    };
    const auto read_by = [&](double direct) {
        const auto through = [&](std::size_t lag) { return (1.0 - direct) * opening[lag] + direct * opening[lag - 1]; };
        const double p = direct * (1.0 - direct);
        const double split_shape = split_energy(energy, next_energy, direct);
        Reading out;
        double explained = 0.0, whole = 0.0;
        for (std::size_t c = 0; c < copies.size(); ++c) {
            // Through the split the copy's two samples lie up to one later than its delay.
            const auto lag = static_cast<std::size_t>(std::floor(copies[c].delay_s * fs));
            double split = 0.0;
            for (std::size_t pair = lag - 1; pair <= lag + 2; ++pair) {
                const double here = through(pair), next = through(pair + 1);
                const SplitCopy copy = split_copy(here, next, energy, next_energy);
                split = std::max(split, copy.level * ((1.0 - copy.fraction) * here + copy.fraction * next));
            }
            const double delayed =
                std::pow((1.0 - 2.0 * p) * about[c][1] + p * (about[c][0] + about[c][2]), 2) / split_shape;
            const double own = span_energy(through, saturating_sub(lag, span_lags / 2 - 1), autocorrelation);
            explained += split;
            whole += own;
            const double split_left = std::max(0.0, own - split), delays_left = std::max(0.0, own - delayed);
            if (delays_left > 0.0 && split_left <= split_leaves * delays_left)
                out.for_split += own;
        }
        if (!(whole > 0.0))
            return Reading{};
        out.left = 1.0 - explained / whole;
        out.for_split /= whole;
        return out;
    };
    std::vector<Reading> left(split_fractions);
    for (std::size_t step = 0; step < left.size(); ++step)
        left[step] = read_by(static_cast<double>(step) / split_fractions);
    const auto least = static_cast<std::size_t>(std::ranges::min_element(left, {}, &Reading::left) - left.begin());
    if (!(left[least].for_split > split_majority))
        return std::nullopt;
    // The least between the fractions tried: the parabola's through it and its neighbours, the fractions wrapping.
    const double before = left[(least + left.size() - 1) % left.size()].left;
    const double after = left[(least + 1) % left.size()].left;
    const double bend = before - 2.0 * left[least].left + after;
    const double offset = bend > 0.0 ? std::clamp(0.5 * (before - after) / bend, -0.5, 0.5) : 0.0;
    const double direct = (static_cast<double>(least) + offset) / split_fractions;
    return Split{true, direct - std::floor(direct)};
}

} // namespace

bool direct_sound_holds_highs(dsp::SignalView ir, std::size_t onset, double fs) {
    // The direct sound from just before the onset as far as its shape follows it, which holds a multi-way
    // loudspeaker's later drivers, faded over 2 ms past that, which a cut would fill with highs.
    const std::size_t begin = saturating_sub(onset, static_cast<std::size_t>(std::round(first_copy_s * fs)));
    if (begin >= ir.size())
        return false;
    const auto length = std::min(ir.size() - begin, static_cast<std::size_t>((longest_direct_s + segment_fade_s) * fs));
    dsp::Signal direct(ir.begin() + static_cast<std::ptrdiff_t>(begin),
                       ir.begin() + static_cast<std::ptrdiff_t>(begin + length));
    const auto fade = std::min(direct.size(), static_cast<std::size_t>(segment_fade_s * fs));
    for (std::size_t i = 0; i < fade; ++i)
        direct[direct.size() - 1 - i] *=
            0.5 - 0.5 * std::cos(dsp::pi * static_cast<double>(i + 1) / static_cast<double>(fade + 1));
    // Its start fades too, over the 0.3 ms ahead of the onset, where the ringing of a linear-phase filter is cut.
    const std::size_t lead = std::min(direct.size(), onset - begin);
    for (std::size_t i = 0; i < lead; ++i)
        direct[i] *= 0.5 - 0.5 * std::cos(dsp::pi * static_cast<double>(i + 1) / static_cast<double>(lead + 1));
    const std::size_t n = 2 * next_power_of_two(std::max<std::size_t>(direct.size(), 1));
    const std::vector<dsp::Complex> bins = dsp::rfft_padded(direct, n);
    const auto first_high = static_cast<std::size_t>(std::ceil(highs_from_hz * static_cast<double>(n) / fs));
    double whole = 0.0, highs = 0.0;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        whole += std::norm(bins[k]);
        if (k >= first_high)
            highs += std::norm(bins[k]);
    }
    return whole > 0.0 && highs > least_highs_share * whole;
}

namespace {

/// The response's loudest sample where the response ends there, with nothing after it. None elsewhere.
std::optional<std::size_t> end_at_its_peak(dsp::SignalView ir) {
    const auto peak = std::ranges::max_element(ir, {}, [](double sample) { return std::abs(sample); });
    if (peak == ir.end())
        return 0;
    const auto at = static_cast<std::size_t>(peak - ir.begin());
    if (response_end(ir) <= at + 1)
        return at;
    return std::nullopt;
}

} // namespace

bool ends_at_its_peak(dsp::SignalView ir) {
    return end_at_its_peak(ir).has_value();
}

ReflectionReading reflection_reading(dsp::SignalView ir, std::size_t onset, double fs) {
    if (ir.size() < onset + static_cast<std::size_t>(cepstrum_least_s * fs))
        return ReflectionReading::TooShort;
    if (const std::optional<std::size_t> peak = end_at_its_peak(ir)) {
        // A peak past the direct sound's own shape is something that follows it, louder than it.
        const auto half = std::max<std::size_t>(1, static_cast<std::size_t>(std::round(first_copy_s * fs)));
        return *peak > onset + half ? ReflectionReading::EndsAtALouderArrival : ReflectionReading::NothingFollows;
    }
    if (!direct_sound_holds_highs(ir, onset, fs))
        return ReflectionReading::LacksHighs;
    return ReflectionReading::Read;
}

ReadCopies read_copies(dsp::SignalView ir, std::size_t onset, double fs) {
    ReadCopies out{reflection_reading(ir, onset, fs), {}};
    if (out.reading != ReflectionReading::Read)
        return out;
    std::vector<ReflectedCopy>& copies = out.copies;
    const auto half = std::max<std::size_t>(1, static_cast<std::size_t>(std::round(first_copy_s * fs)));
    const auto last = static_cast<std::size_t>(last_copy_s * fs);
    const auto loudest = std::ranges::max_element(ir.subspan(onset, std::min(half, ir.size() - onset)), {},
                                                  [](double sample) { return std::abs(sample); });
    const auto peak = static_cast<std::size_t>(loudest - ir.begin());
    // A multi-way loudspeaker's earlier drivers may arrive before the onset, too faint in its samples to start the
    // direct sound there: the segment holds what the direct sound's reach holds before it, so that each band's share of
    // the direct sound holds them and a copy of them is no later driver, and within the drivers' spread the shape does.
    const std::size_t lead = half + static_cast<std::size_t>(longest_direct_s * fs);
    const std::size_t begin = saturating_sub(onset, lead);
    // The segment runs 2 ms past the last copy's shape and fades over them: a hard cut would read as copies at the last
    // delays.
    const auto segment_fade = static_cast<std::size_t>(segment_fade_s * fs);
    const auto reach = static_cast<std::size_t>(longest_direct_s * fs);
    const dsp::SignalView cut =
        ir.subspan(begin, std::min(ir.size(), peak + last + reach + half + 1 + segment_fade) - begin);
    dsp::Signal segment(cut.begin(), cut.end());
    for (std::size_t i = 0; i < std::min(segment_fade, segment.size()); ++i)
        segment[segment.size() - 1 - i] *=
            0.5 - 0.5 * std::cos(dsp::pi * static_cast<double>(i + 1) / static_cast<double>(segment_fade + 1));

    // Both are matched above `matched_from_hz`, through a second-order high-pass, where a loudspeaker's direct sound is
    // short: below it a woofer's own slow tail would read as copies of it.
    const std::size_t n = 2 * next_power_of_two(segment.size());
    std::vector<dsp::Complex> response = dsp::rfft_padded(segment, n);
    const std::vector<dsp::Complex> raw = response;
    std::vector<double> weights(response.size());
    for (std::size_t k = 0; k < response.size(); ++k) {
        const double ratio = static_cast<double>(k) * fs / static_cast<double>(n) / matched_from_hz;
        weights[k] = ratio * ratio / std::sqrt(1.0 + ratio * ratio * ratio * ratio);
        response[k] *= weights[k];
    }
    // The direct sound's shape, from 0.3 ms before its onset or its earliest driver to the end of each of its drivers'
    // own decay.
    const std::size_t fade = std::max<std::size_t>(1, half / 3);
    std::optional<DirectSoundShape> own_shape = direct_sound_shape(raw, weights, n, fs,
                                                                   {.peak = peak - begin,
                                                                    .onset = saturating_sub(onset, half) - begin,
                                                                    .segment = segment.size(),
                                                                    .half = half,
                                                                    .reach = reach,
                                                                    .fade = fade});
    if (!own_shape) {
        out.reading = ReflectionReading::DriverPastReach;
        return out;
    }
    dsp::Signal& shape = own_shape->shape;
    // Its start fades over a sixth of a millisecond, which a cut would fill with highs of its own.
    if (begin + own_shape->start > 0 || onset >= half)
        for (std::size_t i = 0; i < fade && own_shape->start + i < shape.size(); ++i)
            shape[own_shape->start + i] *=
                0.5 - 0.5 * std::cos(dsp::pi * static_cast<double>(i + 1) / static_cast<double>(fade + 1));
    std::vector<dsp::Complex> shape_bins = dsp::rfft_padded(shape, n);
    double energy = 0.0;
    for (std::size_t k = 0; k < response.size(); ++k) {
        const double weight = k == 0 || 2 * k == n ? 1.0 : 2.0;
        shape_bins[k] *= weights[k];
        // The direct sound itself is taken out first, so that neither it nor its shape's own side lobes read as copies.
        response[k] -= shape_bins[k];
        energy += weight * std::norm(shape_bins[k]);
    }
    energy /= static_cast<double>(n);
    if (!(energy > 0.0))
        return out;
    // So soon after the direct sound, or after a copy of it, a later driver's skirt may lie in a band it shares with an
    // earlier driver, which no copy of the whole is: there a copy is read by the share of the direct sound its bands
    // hold in common.
    const ShapeBands bands = shape_bands(shape_bins, n, fs);
    const std::vector<double> autocorrelation = shape_autocorrelation(shape_bins, n, span_lags);
    const double next_energy = autocorrelation[1];
    const double resolution = main_lobe(autocorrelation);
    const std::size_t skirts_end = own_shape->skirts_end;
    // A copy of the whole brings its later drivers' skirts back with it, as far after it.
    const auto in_a_skirt = [&](std::size_t lag, std::span<const ReflectedCopy> found) {
        return lag <= skirts_end || std::ranges::any_of(found, [&](const ReflectedCopy& copy) {
                   const double after = static_cast<double>(lag) - copy.delay_s * fs;
                   return after >= 0.0 && after <= static_cast<double>(skirts_end);
               });
    };
    const auto first = static_cast<std::size_t>(std::ceil(first_copy_s * fs));
    const auto zone_end = static_cast<std::size_t>(rfz_window_s * fs);
    // The copies of the direct sound in `residual`, the response less the direct sound, under `split`: there the
    // response is read through the direct sound's own split, so that each copy is the shape through its own. None
    // where the direct sound stands too little over the decay; `opening` keeps the correlation before any copy is
    // taken.
    const auto seek = [&](std::vector<dsp::Complex> residual, const Split& split,
                          dsp::Signal* opening) -> std::optional<std::vector<ReflectedCopy>> {
        std::vector<ReflectedCopy> read;
        std::vector<dsp::Complex> cross(residual.size());
        std::vector<double> least; // by lag from `first`, as a share of the direct sound's energy
        // Past the strongest copies, only one that would end the reflection-free zone sooner is sought: of 0.1 or
        // more, before the earliest such copy found and within the zone's 20 ms.
        std::size_t search_end = last;
        double least_level = 0.0;
        for (std::size_t found = 0;; ++found) {
            if (found >= most_copies) {
                least_level = listed_reflection_level;
                search_end = std::min(search_end, zone_end);
                for (const ReflectedCopy& copy : read)
                    if (std::abs(copy.level) >= listed_reflection_level)
                        search_end =
                            std::min(search_end, saturating_sub(static_cast<std::size_t>(copy.delay_s * fs), 1));
                if (search_end < first)
                    break;
            }
            for (std::size_t k = 0; k < cross.size(); ++k)
                cross[k] = dsp::multiply(residual[k], std::conj(shape_bins[k]));
            const dsp::Signal correlation = dsp::irfft(cross, n);
            std::vector<dsp::Signal> band_correlations;
            for (const std::vector<double>& share : bands.shares) {
                std::vector<dsp::Complex> part(cross.size());
                for (std::size_t k = 0; k < part.size(); ++k)
                    part[k] = share[k] * cross[k];
                band_correlations.push_back(dsp::irfft(std::move(part), n));
            }
            // A copy at a lag, as a share of the direct sound: under a linear split, the one split between the lag
            // and the next, and on a skirt the share its bands hold in common.
            std::vector<double> at_lag(band_correlations.size()), band_energies(band_correlations.size());
            const auto read_at = [&](std::size_t lag) -> SplitCopy {
                const SplitCopy whole = split.linear
                                            ? split_copy(correlation[lag], correlation[lag + 1], energy, next_energy)
                                            : SplitCopy{correlation[lag] / energy, 0.0};
                if (!in_a_skirt(lag, read))
                    return whole;
                for (std::size_t b = 0; b < at_lag.size(); ++b) {
                    at_lag[b] = (1.0 - whole.fraction) * band_correlations[b][lag] +
                                whole.fraction * band_correlations[b][lag + 1];
                    band_energies[b] = split_energy(bands.energies[b], bands.next[b], whole.fraction);
                }
                return {common_share(at_lag, band_energies), whole.fraction};
            };
            if (found == 0) {
                // A copy stands out of the diffuse decay about it, whose spread the median of the correlation near
                // it tells whatever the few copies; a direct sound that stands no higher over it is no direct sound
                // to copy.
                least = diffuse_spreads(std::span(correlation).subspan(first, last - first + 1),
                                        static_cast<std::size_t>(spread_block_s * fs),
                                        static_cast<std::size_t>(spread_part_s * fs));
                const double widest = std::ranges::max(least) / energy;
                if (!(widest * direct_over_diffuse < 1.0))
                    return std::nullopt;
                for (double& spread : least)
                    spread = std::max(least_copy, copy_over_diffuse * spread / energy);
                if (opening)
                    *opening = correlation;
            }
            std::optional<std::size_t> strongest;
            double strongest_level = 0.0;
            for (std::size_t lag = first; lag <= search_end; ++lag)
                if (const double level = std::abs(read_at(lag).level);
                    level >= std::max(least[lag - first], least_level) && (!strongest || level > strongest_level)) {
                    strongest = lag;
                    strongest_level = level;
                }
            if (!strongest)
                break;
            const std::size_t best = *strongest;
            double delay = 0.0, level = 0.0;
            if (split.linear) {
                // Split between the lag found and the next, both taken through the direct sound's own split.
                const SplitCopy copy = read_at(best);
                level = copy.level;
                delay = std::clamp(static_cast<double>(best) + copy.fraction - split.direct, static_cast<double>(first),
                                   static_cast<double>(last));
                const double step = -dsp::two_pi / static_cast<double>(n);
                for (std::size_t k = 0; k < residual.size(); ++k) {
                    const double w = step * static_cast<double>(k);
                    const dsp::Complex taps = (1.0 - copy.fraction) * std::polar(1.0, w * static_cast<double>(best)) +
                                              copy.fraction * std::polar(1.0, w * static_cast<double>(best + 1));
                    residual[k] -= level * dsp::multiply(shape_bins[k], taps);
                }
            } else {
                // Between samples: the top of the parabola through the sample found and its neighbours, then
                // Newton's steps to the top of the correlation itself, within a sample of the one found.
                const double before = correlation[best - 1], at = correlation[best], after = correlation[best + 1];
                const double bend = before - 2.0 * at + after;
                delay = static_cast<double>(best) +
                        (at * bend < 0.0 ? std::clamp(0.5 * (before - after) / bend, -0.5, 0.5) : 0.0);
                for (int step = 0; step < delay_refinements; ++step) {
                    const Correlation c = correlation_at(residual, shape_bins, n, delay);
                    if (!(c.value * c.curvature < 0.0))
                        break;
                    delay = std::clamp(delay - std::clamp(c.slope / c.curvature, -0.25, 0.25),
                                       static_cast<double>(best) - 1.0, static_cast<double>(best) + 1.0);
                }
                delay = std::clamp(delay, static_cast<double>(first), static_cast<double>(last));
                level = in_a_skirt(best, read) ? common_share_at(residual, bands, n, delay)
                                               : correlation_at(residual, shape_bins, n, delay).value / energy;
                const dsp::Complex turn = std::polar(1.0, -dsp::two_pi * delay / static_cast<double>(n));
                dsp::Complex rotation = level;
                for (std::size_t k = 0; k < residual.size(); ++k, rotation = dsp::multiply(rotation, turn))
                    residual[k] -= dsp::multiply(shape_bins[k], rotation);
            }
            if (std::abs(level) < std::max(least[best - first], least_level))
                break;
            // On the main lobe of a stronger copy already read, what is left is that copy's own residue, taken out
            // at a delay or a level slightly off: the two are one copy, at their sum and their mean delay, which
            // stays on the stronger one's main lobe.
            const auto stronger = std::ranges::find_if(read, [&](const ReflectedCopy& copy) {
                return std::abs(copy.delay_s * fs - delay) < resolution && std::abs(copy.level) > std::abs(level);
            });
            if (stronger != read.end()) {
                const double own = stronger->delay_s * fs, sum = stronger->level + level;
                const double mean = (stronger->level * own + level * delay) / sum;
                stronger->delay_s = std::clamp(mean, own - resolution, own + resolution) / fs;
                stronger->level = sum;
                continue;
            }
            read.push_back({delay / fs, level});
        }
        return read;
    };

    dsp::Signal opening;
    std::optional<std::vector<ReflectedCopy>> delayed = seek(response, {}, &opening);
    if (!delayed) {
        out.reading = ReflectionReading::NoDirectSound;
        return out;
    }
    copies = std::move(*delayed);
    // A file whose arrivals are split linearly is read so where its copies say it is: those past the time a later
    // driver's skirt may lie in, which neither account of a copy holds.
    std::vector<ReflectedCopy> telling;
    std::ranges::copy_if(copies, std::back_inserter(telling), [&](const ReflectedCopy& copy) {
        return copy.delay_s * fs > static_cast<double>(skirts_end);
    });
    if (const std::optional<Split> split = linear_split(response, opening, shape_bins, autocorrelation, telling, fs))
        if (std::optional<std::vector<ReflectedCopy>> split_copies =
                seek(split_response(response, *split, n), *split, nullptr))
            copies = std::move(*split_copies);
    std::ranges::stable_sort(copies, std::greater{}, [](const ReflectedCopy& c) { return std::abs(c.level); });
    return out;
}

namespace {

/// Whether a reflection of the positions holds the copy that ends one of their zones (`first_reflection`).
bool ends_a_zone(const ReflectedCopy& reflection, std::span<const PositionAnalysis> positions) {
    for (std::size_t k = 0; k < reflection.held_at.size() && k < reflection.own.size(); ++k)
        if (const std::optional<Reflection> zone = first_reflection(positions[reflection.held_at[k]]);
            zone && zone->delay_s == reflection.own[k].delay_s)
            return true;
    return false;
}

} // namespace

std::size_t positions_reading_copies(std::span<const PositionAnalysis> positions) {
    return static_cast<std::size_t>(
        std::ranges::count(positions, ReflectionReading::Read, &PositionAnalysis::reflection_reading));
}

std::vector<ReflectedCopy> shared_reflections(std::span<const PositionAnalysis> positions) {
    struct Found {
        std::size_t position;
        ReflectedCopy copy;
        bool taken = false;
    };
    std::vector<Found> found;
    for (std::size_t p = 0; p < positions.size(); ++p)
        for (const ReflectedCopy& copy : positions[p].reflections)
            found.push_back({p, copy});
    std::ranges::stable_sort(found, std::greater{}, [](const Found& f) { return std::abs(f.copy.level); });
    const auto apart = [](const Found& a, const Found& b) { return std::abs(a.copy.delay_s - b.copy.delay_s); };
    // One surface sends its copy back the same way up to every position near another: an inverted copy and an upright
    // one are two reflections, whose mean would be neither.
    const auto same_way_up = [](const Found& a, const Found& b) {
        return (a.copy.level < 0.0) == (b.copy.level < 0.0);
    };
    // A copy at another position belongs to another copy of the seed's own position that lies nearer to it.
    const auto nearer_to_another = [&](const Found& seed, const Found& other) {
        return std::ranges::any_of(found, [&](const Found& own) {
            return &own != &seed && own.position == seed.position && same_way_up(own, other) &&
                   apart(own, other) < apart(seed, other);
        });
    };
    std::vector<ReflectedCopy> shared;
    for (Found& seed : found) {
        if (seed.taken)
            continue;
        seed.taken = true;
        double delay_sum = seed.copy.delay_s, level_sum = seed.copy.level;
        std::vector<const Found*> held{&seed};
        for (std::size_t p = 0; p < positions.size(); ++p) {
            if (p == seed.position)
                continue;
            Found* nearest = nullptr;
            for (Found& other : found)
                if (!other.taken && other.position == p && apart(other, seed) <= same_reflection_s &&
                    same_way_up(other, seed) && (!nearest || apart(other, seed) < apart(*nearest, seed)))
                    nearest = &other;
            if (!nearest || nearer_to_another(seed, *nearest))
                continue;
            nearest->taken = true;
            delay_sum += nearest->copy.delay_s;
            level_sum += nearest->copy.level;
            held.push_back(nearest);
        }
        // A position without the copy says nothing of its level: a reflection heard at one seat is as strong there
        // whatever the others hear.
        const auto holding = static_cast<double>(held.size());
        const double level = level_sum / holding;
        std::ranges::sort(held, std::less{}, &Found::position);
        ReflectedCopy reflection{delay_sum / holding, level, held.size(), {}, {}};
        for (const Found* copy : held) {
            reflection.held_at.push_back(copy->position);
            reflection.own.push_back({copy->copy.delay_s, dsp::amplitude_to_db(std::abs(copy->copy.level))});
        }
        // One that ends a position's zone stays, whatever the others hear, for each zone ends at a listed reflection.
        if (std::abs(level) >= least_copy || ends_a_zone(reflection, positions))
            shared.push_back(std::move(reflection));
    }
    std::ranges::stable_sort(shared, std::greater{}, [](const ReflectedCopy& c) { return std::abs(c.level); });
    return shared;
}

std::vector<ReflectedCopy> reflections_from(const RoomAnalysis& analysis, double threshold) {
    std::vector<ReflectedCopy> out;
    for (const ReflectedCopy& copy : analysis.reflections)
        if (std::abs(copy.level) >= threshold)
            out.push_back(copy);
    return out;
}

std::optional<Cepstrum> response_cepstrum(dsp::SignalView ir, std::size_t onset, double fs) {
    const auto before = static_cast<std::size_t>(before_direct_s * fs);
    const std::size_t begin = saturating_sub(onset, before);
    const auto length = static_cast<std::size_t>(cepstrum_window_s * fs);
    if (ir.size() < onset + static_cast<std::size_t>(cepstrum_least_s * fs))
        return std::nullopt;
    dsp::Signal segment(ir.begin() + static_cast<std::ptrdiff_t>(begin),
                        ir.begin() + static_cast<std::ptrdiff_t>(std::min(ir.size(), begin + before + length)));
    // A half-Hann fade keeps the window's edge from showing as a reflection of its own.
    const auto fade = std::min(segment.size(), static_cast<std::size_t>(cepstrum_fade_s * fs));
    for (std::size_t i = 0; i < fade; ++i)
        segment[segment.size() - 1 - i] *=
            0.5 - 0.5 * std::cos(dsp::pi * static_cast<double>(i) / static_cast<double>(fade));

    const std::size_t n = 2 * next_power_of_two(segment.size());
    std::vector<dsp::Complex> bins = dsp::rfft_padded(segment, n);
    double peak = 0.0;
    for (const dsp::Complex& bin : bins)
        peak = std::max(peak, dsp::bin_magnitude(bin));
    if (!(peak > 0.0))
        return std::nullopt;
    for (dsp::Complex& bin : bins)
        bin = std::log(std::max(dsp::bin_magnitude(bin), peak * 1e-6));
    dsp::Signal real_cepstrum = dsp::irfft(std::move(bins), n);

    // Folded onto positive delays: the cepstrum of the minimum-phase response, where an echo of amplitude a shows a.
    Cepstrum out{std::vector<double>(n / 2), 1.0 / fs};
    out.values[0] = real_cepstrum[0];
    for (std::size_t i = 1; i < n / 2; ++i)
        out.values[i] = 2.0 * real_cepstrum[i];
    return out;
}

std::optional<Cepstrum> mean_cepstrum(std::span<const Cepstrum* const> cepstra) {
    if (cepstra.empty())
        return std::nullopt;
    Cepstrum mean{std::vector<double>(cepstra.front()->values.size()), cepstra.front()->interval_s};
    std::size_t count = 0;
    for (const Cepstrum* cepstrum : cepstra) {
        if (cepstrum->interval_s != mean.interval_s || cepstrum->values.size() != mean.values.size())
            continue;
        for (std::size_t i = 0; i < mean.values.size(); ++i)
            mean.values[i] += cepstrum->values[i];
        ++count;
    }
    for (double& value : mean.values)
        value /= static_cast<double>(count);
    return mean;
}

std::optional<Reflection> first_reflection(const PositionAnalysis& position) {
    const ReflectedCopy* first = nullptr;
    for (const ReflectedCopy& copy : position.reflections)
        if (std::abs(copy.level) >= listed_reflection_level && copy.delay_s <= rfz_window_s &&
            (!first || copy.delay_s < first->delay_s))
            first = &copy;
    if (!first)
        return std::nullopt;
    return Reflection{first->delay_s, dsp::amplitude_to_db(std::abs(first->level))};
}

std::vector<ReflectedCopy> reflection_table(const RoomAnalysis& analysis) {
    std::vector<ReflectedCopy> rows;
    std::size_t strongest = 0;
    for (const ReflectedCopy& reflection : analysis.reflections) {
        const bool listed = std::abs(reflection.level) >= listed_reflection_level && strongest < listed_reflections;
        strongest += listed ? 1 : 0;
        if (listed || ends_a_zone(reflection, analysis.positions))
            rows.push_back(reflection);
    }
    return rows;
}

} // namespace korvel::acoustics
