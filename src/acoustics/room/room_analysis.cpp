#include "acoustics/room/room_analysis.h"

#include "acoustics/room/decay.h"
#include "acoustics/room/octave_bands.h"
#include "acoustics/room/position_levels.h"
#include "acoustics/room/reflections.h"
#include "acoustics/room/room_modes.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/band.h"
#include "dsp/signal/direct_sound.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/sample_grid.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>

namespace korvel::acoustics {
namespace {

/// The reverberation above the modes is read in these bands.
constexpr std::array mid_band_centres_hz{250.0, 500.0, 1000.0};

/// Clarity is read from this band up: below, the band filter blurs the 50 ms limit.
constexpr double clarity_from_hz = 125.0;

/// A band whose spectrum stays this far under the response's peak on average holds nothing of its own, as above
/// the top of a file that was resampled from a lower rate: the filter's leakage from the bands beside it is all it
/// would read.
constexpr double empty_band_db = -80.0;

/// Room enough after a response for the reversed band filters' ringing, which reads ahead of each sample.
constexpr double filter_room_s = 0.5;

/// The band filters of every band that lies below fs / 2, for one transform length.
struct FilterBank {
    std::size_t n = 0;
    double fs = 0.0;
    std::vector<std::vector<dsp::Complex>> filters; ///< By band; empty above fs / 2.
    std::vector<FilterSpread> spreads;              ///< By band.
};

std::size_t transform_length(const RoomPosition& position) {
    return next_power_of_two(position.ir.size() + static_cast<std::size_t>(filter_room_s * position.sample_rate));
}

FilterBank filter_bank(std::size_t n, double fs) {
    const std::span<const OctaveBand> bands = analysis_bands();
    FilterBank bank{n, fs, std::vector<std::vector<dsp::Complex>>(bands.size()),
                    std::vector<FilterSpread>(bands.size())};
    parallel_for(bands.size(), [&](std::size_t b) {
        if (bands[b].centre_hz * std::numbers::sqrt2 < fs / 2.0) {
            bank.filters[b] = reversed_band_filter(bands[b], n, fs);
            bank.spreads[b] = reversed_filter_spread(bank.filters[b], n);
        }
    });
    return bank;
}

/// What one position gives to the analysis, before the positions are brought together.
struct PositionResult {
    PositionAnalysis analysis;
    LowBand low;
};

/// The power that lies between a band's edges and the power outside them, of a spectrum of `n / 2 + 1` bins given by
/// the power of each.
struct BandShares {
    double inside = 0.0;
    double outside = 0.0;
    std::size_t inside_bins = 0;
};

template <typename Power>
BandShares band_shares(std::size_t bins, const OctaveBand& band, std::size_t n, double fs, Power power) {
    const double bin_hz = fs / static_cast<double>(n);
    const auto first = static_cast<std::size_t>(std::ceil(band.centre_hz / std::numbers::sqrt2 / bin_hz));
    const auto last = static_cast<std::size_t>(std::floor(band.centre_hz * std::numbers::sqrt2 / bin_hz));
    BandShares shares;
    for (std::size_t k = 0; k < bins; ++k) {
        if (k < first || k > last) {
            shares.outside += power(k);
            continue;
        }
        shares.inside += power(k);
        ++shares.inside_bins;
    }
    return shares;
}

/// Whether a band holds nothing of its own: the spectrum between its edges stays under `empty_band_db` of the
/// response's peak on average, or the band filter passes more of what lies outside its edges than of what lies
/// between them, so that it would read the leakage of the bands beside it (a response with nothing above 1 kHz
/// still gives the 2 kHz filter the top of the 1 kHz band, 11 dB down).
bool is_empty_band(std::span<const dsp::Complex> spectrum, std::span<const dsp::Complex> filter, const OctaveBand& band,
                   std::size_t n, double fs, double peak_power) {
    const BandShares raw =
        band_shares(spectrum.size(), band, n, fs, [&](std::size_t k) { return std::norm(spectrum[k]); });
    if (raw.inside_bins == 0)
        return false;
    const BandShares filtered = band_shares(
        spectrum.size(), band, n, fs, [&](std::size_t k) { return std::norm(spectrum[k]) * std::norm(filter[k]); });
    return raw.inside / static_cast<double>(raw.inside_bins) < peak_power * dsp::db_to_power(empty_band_db) ||
           !(filtered.inside > filtered.outside);
}

/// The result of a band that holds nothing of its own: no decay time, and no clarity from 125 Hz, for what its filter
/// would read there is the skirts' share of the bands beside it.
BandResult empty_band(const OctaveBand& band) {
    BandResult result{.centre_hz = band.nominal_hz};
    for (DecayTime& time : result.decay)
        time.status = DecayStatus::EmptyBand;
    result.clarity_outside_band = band.nominal_hz >= clarity_from_hz;
    return result;
}

/// Whether what the band filter reads after the direct sound, from `onset` to `end` of `filtered`, is the band's own:
/// it holds more power between the band's edges than outside them. An anechoic response has no decay of its own in
/// the band: past its direct sound the filter reads what its skirts pass of the ringing of other bands (a
/// loudspeaker's high-pass, an octave or more under it), which falls at that ringing's rate. Nor has a decay too short
/// for the band filter to follow, which spreads wider than the band.
bool follows_within_band(dsp::SignalView filtered, std::size_t onset, std::size_t end, const OctaveBand& band,
                         std::size_t n, double fs) {
    onset = std::min(onset, filtered.size());
    end = std::clamp(end, onset, filtered.size());
    const std::vector<dsp::Complex> spectrum = dsp::rfft_padded(filtered.subspan(onset, end - onset), n);
    const BandShares shares =
        band_shares(spectrum.size(), band, n, fs, [&](std::size_t k) { return std::norm(spectrum[k]); });
    return shares.inside > shares.outside;
}

/// The step of the codes that every sample of `ir` lies on: those of a 16- or 24-bit file, or of any grid that a gain
/// after the rounding scaled them to; none where they lie on no grid.
std::optional<double> code_step(dsp::SignalView ir) {
    for (const int bits : {16, 24}) {
        const double codes = std::ldexp(1.0, bits - 1);
        if (std::ranges::all_of(ir, [&](double x) { return std::round(x * codes) / codes == x; }))
            return 1.0 / codes;
    }
    return dsp::sample_grid_step(ir);
}

/// The power of the rounding of each sample to the grid its file holds it on, the square of the grid's step over 12:
/// the step of the codes where every sample lies on them (`code_step`), else the spacing of single- or
/// double-precision floats about each sample.
std::vector<double> rounding_power(dsp::SignalView ir, std::optional<double> step) {
    if (step)
        return std::vector<double>(ir.size(), *step * *step / 12.0);
    std::vector<double> power(ir.size());
    const bool single =
        std::ranges::all_of(ir, [](double x) { return static_cast<double>(static_cast<float>(x)) == x; });
    std::ranges::transform(ir, power.begin(), [&](double x) {
        const double spacing = single ? static_cast<double>(std::nextafter(static_cast<float>(std::abs(x)), 1.0F) -
                                                            static_cast<float>(std::abs(x)))
                                      : std::nextafter(std::abs(x), 1.0) - std::abs(x);
        return spacing * spacing / 12.0;
    });
    return power;
}

/// The least stretch of rounding's remains that tells a file sunk into its rounding from one cut in its decay: the
/// first interval over which a band's decay is read.
constexpr double least_rounded_away_s = 0.01;

/// Whether a response whose samples lie on codes `step` apart sinks into its rounding before it ends, rather than
/// being cut in its decay. Rounding adds its own white noise, a twelfth of a step squared, to samples that cross codes;
/// under half a code (a quarter of a step squared, on average) it no longer adds to the decay but takes it away,
/// leaving runs of zeros and single codes up to the file's last sample that is not zero. A file that holds such a
/// stretch, over at least `least_rounded_away_s`, ends in its rounding, a noise floor of known level; one cut in its
/// decay ends on samples of many codes.
bool sinks_into_rounding(dsp::SignalView ir, std::optional<double> step, double fs) {
    if (!step)
        return false;
    const std::size_t end = response_end(ir);
    const double most = 0.25 * *step * *step;
    double held = 0.0;
    for (std::size_t i = end; i-- > 0;) {
        held += ir[i] * ir[i];
        if (static_cast<double>(end - i) >= least_rounded_away_s * fs && held <= most * static_cast<double>(end - i))
            return true;
    }
    return false;
}

/// For each sample of a band's signal, which begins `lead` samples ahead of the response, the energy that the band's
/// filter passes of the rounding from there to the response's end: white, through the filter's noise bandwidth.
std::vector<double> band_rounding_from(std::span<const double> rounding, std::span<const dsp::Complex> filter,
                                       std::size_t n, std::size_t lead) {
    double passed = 0.0;
    for (std::size_t k = 0; k < filter.size(); ++k)
        passed += (k == 0 || 2 * k == n ? 1.0 : 2.0) * std::norm(filter[k]);
    passed /= static_cast<double>(n);
    std::vector<double> from(lead + rounding.size() + 1, 0.0);
    for (std::size_t i = rounding.size(); i-- > 0;)
        from[lead + i] = from[lead + i + 1] + passed * rounding[i];
    std::fill(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(lead), from[lead]);
    from.pop_back();
    return from;
}

/// The energy per sample that rounding without dither may put into any one band where a response ends: the step
/// squared over 12, where over its last tenth the samples of a stretch of `least_rounded_away_s` move by less than half
/// a step from one to the next. Rounding is a white noise, which the filter's noise bandwidth passes, only where
/// successive samples differ by half a step or more: their errors then correlate by less than exp(-2 pi^2 / 4), under
/// 1 %, and a dithered file's late samples, its dither, always differ so. Where a file without dither moves by less,
/// its samples stay on a code or step to the next as the signal crosses it: the error is a copy of the signal's own
/// shape, neither a noise holding its level nor a decay, spread over its harmonics wherever they fall, so that a band
/// may hold all of it. Zero where the file's end is not so held.
double undithered_rounding(dsp::SignalView ir, std::span<const double> rounding, double fs) {
    const std::size_t end = std::min(response_end(ir), rounding.size());
    const auto window = std::max<std::size_t>(2, static_cast<std::size_t>(least_rounded_away_s * fs));
    double held = 0.0;
    std::size_t count = 0;
    for (std::size_t from = std::max<std::size_t>(1, end - end / 10); from < end; from += window) {
        const std::size_t to = std::min(from + window, end);
        double moved = 0.0, power = 0.0;
        for (std::size_t i = from; i < to; ++i) {
            moved += (ir[i] - ir[i - 1]) * (ir[i] - ir[i - 1]);
            power += rounding[i];
        }
        // The step squared is twelve times the rounding's power: half a step squared, three times it.
        if (moved < 3.0 * power)
            held += power;
        count += to - from;
    }
    return count == 0 ? 0.0 : held / static_cast<double>(count);
}

/// The most samples that a response's few arrivals may stand on: a direct sound and as many copies as the reflection
/// table lists (sixteen), each a pulse on one sample or shared between the two about its delay.
constexpr std::size_t most_arrival_samples = 2 * (1 + 16);
/// How many standard deviations of its floor a sample must lie from zero to stand over it: three steps of its codes,
/// where a code dithered with one step either way lies one step from zero at the most.
constexpr double over_floor_deviations = 6.0;
/// How many standard errors the power of a response's samples under its arrivals may stand over its floor's.
constexpr double told_by_errors = 3.0;

/// Whether a response is only a few arrivals past its onset, with nothing between or after them but its floor: zeros,
/// the rounding of its samples, or a dither of one step either way before that rounding. A room's decay is sound that
/// goes on arriving, ever more densely as each wall multiplies it: it stands over the floor on more samples than a
/// direct sound and its listed copies, and what it holds under them is energy the floor does not hold. A response
/// that ends at its last arrival holds no decay, and each band reads only its filter's ringing of the arrivals. A
/// sample is an arrival where it lies over `over_floor_deviations` of the floor's standard deviations from zero, a
/// level that no dithered code reaches; the other samples hold no more than the floor's power, within
/// `told_by_errors` standard errors of their sum. A floor of unknown level, a measurement's noise, is no part of the
/// rule: its level read from the file would take a decay that stands little over it for it.
bool holds_only_arrivals(dsp::SignalView ir, std::size_t onset, std::span<const double> rounding) {
    std::size_t arrivals = 0;
    double rest = 0.0, floor = 0.0, floor_variance = 0.0;
    for (std::size_t i = std::min(onset, ir.size()); i < ir.size(); ++i) {
        const double power = dithered_rounding * rounding[i];
        if (ir[i] * ir[i] > over_floor_deviations * over_floor_deviations * power) {
            if (++arrivals > most_arrival_samples)
                return false;
            continue;
        }
        rest += ir[i] * ir[i];
        floor += power;
        // The square of a code dithered one step either way varies by three times its power squared (a Gaussian
        // noise's, by twice).
        floor_variance += 3.0 * power * power;
    }
    return arrivals > 0 && rest <= floor + told_by_errors * std::sqrt(floor_variance);
}

PositionResult analyse_position(const RoomPosition& position, const FilterBank& bank) {
    const dsp::SignalView ir = position.ir.span();
    const double fs = position.sample_rate;
    const std::size_t onset = dsp::direct_sound_onset(ir, fs);
    const std::optional<double> step = code_step(ir);
    const std::size_t end = response_end(ir);
    const std::vector<dsp::Complex> spectrum = dsp::rfft_padded(ir, bank.n);
    const std::vector<double> rounding = rounding_power(ir, step);

    PositionResult result;
    result.analysis.name = position.name;
    result.analysis.after_direct_s = static_cast<double>(saturating_sub(end, onset)) / fs;
    double peak_power = 0.0;
    for (const dsp::Complex& bin : spectrum)
        peak_power = std::max(peak_power, std::norm(bin));
    const std::span<const OctaveBand> bands = analysis_bands();
    // Band by band on the pool too, so that positions fewer than its threads, or not a multiple of them, keep it busy.
    // Each band first tells what it can of how the response ends, for a cut is the whole file's: then each is read
    // knowing what the others told.
    const std::vector<std::optional<dsp::Signal>> filtered =
        parallel_map(bands.size(), [&](std::size_t b) -> std::optional<dsp::Signal> {
            if (bank.filters[b].empty() || is_empty_band(spectrum, bank.filters[b], bands[b], bank.n, fs, peak_power))
                return std::nullopt;
            // The band's whole direct sound, which its reversed filter puts before the onset, around its delay.
            return band_filtered(spectrum, bank.filters[b], bank.n, ir.size(), bank.spreads[b].reach);
        });
    const std::vector<BandEnding> endings = parallel_map(bands.size(), [&](std::size_t b) {
        return filtered[b]
                   ? band_ending(*filtered[b], onset, bank.spreads[b], fs, bands[b].bandwidth_hz(), ir.size() - end)
                   : BandEnding{};
    });
    // A file sunk into its rounding is not cut, whatever its bands tell: each ends in that rounding, its noise, where
    // it does not end in its decay first. It is read to its last sample that is not zero all the same: a slow band's
    // decay goes on in the codes a slow wave steps through under one code, which its rounding's white part hides
    // from the faster bands.
    const double undithered = undithered_rounding(ir, rounding, fs);
    const ResponseEnding file = sinks_into_rounding(ir, step, fs) ? ResponseEnding::Rounded : file_ending(endings);
    // A noise that only bands with no decay line tell, one that buries them whole, as a rumble the low bands, leaves
    // a band that falls to the file's end by itself cut: a coloured noise may hold next to nothing in it, and its
    // decay read over a noise that is not there loses its slow tail.
    std::vector<BandEnding> with_a_line = endings;
    for (BandEnding& band : with_a_line)
        if (band.tells != ResponseEnding::Noise)
            band.held_samples = 0.0;
    const bool told_by_a_decay = file == ResponseEnding::Noise && file_ending(with_a_line) == ResponseEnding::Noise;
    const std::vector<std::optional<BandResult>> band_results =
        parallel_map(bands.size(), [&](std::size_t b) -> std::optional<BandResult> {
            // Every band that the rate holds has its row, with the reason where it has nothing to read.
            if (bank.filters[b].empty())
                return std::nullopt;
            if (!filtered[b])
                return empty_band(bands[b]);
            const FilterSpread& spread = bank.spreads[b];
            const bool own =
                follows_within_band(*filtered[b], spread.reach + onset, spread.reach + end, bands[b], bank.n, fs);
            // What a cut took off from the band goes on as slowly as its own decay or its neighbours' may: a linear
            // band filter moves no energy between distant bands. Where none of them falls to the file's end clearly
            // enough to tell, the slowest band of the file is all that is known of it.
            const std::size_t first = b == 0 ? 0 : b - 1;
            const double beside =
                slowest_cut_decay(std::span(endings).subspan(first, std::min(b + 2, endings.size()) - first));
            const ResponseEnding ends =
                file == ResponseEnding::Noise && !told_by_a_decay && endings[b].tells == ResponseEnding::Cut
                    ? ResponseEnding::Cut
                    : file;
            return analyse_band(*filtered[b], onset, spread, fs, bands[b], ir.size() - end, own,
                                band_rounding_from(rounding, bank.filters[b], bank.n, spread.reach), undithered, ends,
                                beside < 0.0 ? beside : slowest_cut_decay(endings));
        });
    // A response with no decay of its own, as a bare impulse or a loudspeaker's direct sound and its copies, leaves
    // each band only its filter's ringing after the direct sound: one that ends at its peak or is only a few arrivals
    // over its floor, or whose bands fit no T20 or T30 but one that the filter lengthened, none of them withheld for
    // its noise or its cut.
    // A band with nothing of its own, or standing no higher than its noise with no decay to read, tells neither way.
    bool lengthened = false, decays = false;
    for (const std::optional<BandResult>& band : band_results)
        if (band && (band->margin_db > 0.0 || band->ends_in_decay) &&
            band->decay[static_cast<std::size_t>(DecayMetric::T20)].status != DecayStatus::EmptyBand)
            for (const DecayMetric metric : {DecayMetric::T20, DecayMetric::T30}) {
                const DecayStatus status = band->decay[static_cast<std::size_t>(metric)].status;
                lengthened = lengthened || status == DecayStatus::Lengthened;
                decays = decays || (status != DecayStatus::Lengthened && status != DecayStatus::OutsideBand);
            }
    const bool nothing_follows =
        ends_at_its_peak(ir) || holds_only_arrivals(ir, onset, rounding) || (lengthened && !decays);
    for (const std::optional<BandResult>& band : band_results)
        if (band) {
            result.analysis.bands.push_back(*band);
            if (nothing_follows)
                for (DecayTime& time : result.analysis.bands.back().decay)
                    time.status = DecayStatus::NothingFollows;
        }
    result.analysis.cepstrum = response_cepstrum(ir, onset, fs);
    ReadCopies copies = read_copies(ir, onset, fs);
    result.analysis.reflections = std::move(copies.copies);
    result.analysis.reflection_reading = copies.reading;
    result.analysis.level_db = sixth_octave_level_db(spectrum, bank.n, fs);
    result.analysis.lf_detail_db = dsp::lf_detail_curve(ir, fs);
    result.low = low_band(ir, onset, position.sample_rate);
    return result;
}

std::vector<BandSummary> band_summaries(std::span<const PositionAnalysis> positions) {
    std::vector<BandSummary> summaries;
    for (const OctaveBand& band : analysis_bands()) {
        BandSummary summary{band.nominal_hz, {}};
        bool present = false;
        for (const DecayMetric metric : decay_metrics) {
            const auto mean_of = [&](DecayStatus status) {
                MeanDecay mean{.lengthened = status == DecayStatus::Lengthened};
                for (const PositionAnalysis& position : positions) {
                    const BandResult* result = position.band(band.nominal_hz);
                    present |= result != nullptr;
                    if (result && result->metric(metric).status == status) {
                        mean.time_s += result->metric(metric).time_s;
                        ++mean.count;
                    }
                }
                return mean;
            };
            // A lengthened figure is no sound one to average with those that hold, but where it is all that the
            // positions show, the mean shows it too, marked as they are.
            MeanDecay mean = mean_of(DecayStatus::Valid);
            if (mean.count == 0)
                mean = mean_of(DecayStatus::Lengthened);
            if (mean.count > 0) {
                mean.time_s /= static_cast<double>(mean.count);
                summary.decay[static_cast<std::size_t>(metric)] = mean;
            }
        }
        if (present)
            summaries.push_back(summary);
    }
    return summaries;
}

} // namespace

const BandResult* PositionAnalysis::band(double centre_hz) const {
    const auto found = std::ranges::find(bands, centre_hz, &BandResult::centre_hz);
    return found == bands.end() ? nullptr : &*found;
}

std::span<const double> octave_band_centres_hz() {
    static const std::vector<double> centres = [] {
        std::vector<double> out;
        for (const OctaveBand& band : analysis_bands())
            out.push_back(band.nominal_hz);
        return out;
    }();
    return centres;
}

RoomAnalysis compute_room_analysis(std::span<const RoomPosition> positions) {
    // One bank of filters for each transform length and rate among the positions, usually a single one.
    std::map<std::pair<std::size_t, std::uint32_t>, std::size_t> bank_of;
    std::vector<FilterBank> banks;
    for (const RoomPosition& position : positions) {
        const auto key = std::pair(transform_length(position), position.sample_rate);
        if (bank_of.try_emplace(key, banks.size()).second)
            banks.push_back(filter_bank(key.first, key.second));
    }
    const std::vector<PositionResult> results = parallel_map(positions.size(), [&](std::size_t i) {
        const RoomPosition& position = positions[i];
        return analyse_position(position, banks[bank_of.at({transform_length(position), position.sample_rate})]);
    });

    RoomAnalysis analysis;
    std::vector<LowBand> low_bands;
    for (const PositionResult& result : results) {
        analysis.positions.push_back(result.analysis);
        low_bands.push_back(result.low);
    }
    analysis.bands = band_summaries(analysis.positions);
    analysis.clarity = clarity_band_average(octave_band_centres_hz(), analysis.positions);

    std::vector<const Cepstrum*> cepstra;
    std::vector<const dsp::Curve*> levels;
    for (const PositionAnalysis& position : analysis.positions) {
        if (position.cepstrum)
            cepstra.push_back(&*position.cepstrum);
        levels.push_back(&position.level_db);
    }
    analysis.cepstrum = mean_cepstrum(cepstra);
    // Each zone is its own position's, and ends at one of the reflections that the table lists.
    for (PositionAnalysis& position : analysis.positions)
        position.first_reflection = first_reflection(position);
    analysis.reflections = shared_reflections(analysis.positions);
    if (!analysis.positions.empty() && positions_reading_copies(analysis.positions) == 0)
        analysis.reflection_reading = analysis.positions.front().reflection_reading;
    analysis.spread_db = level_spread_db(levels);
    analysis.average_level_db = power_average_db(levels);
    analysis.modes = fit_room_modes(low_bands);
    return analysis;
}

std::vector<double> decay_metric_series(const RoomAnalysis& analysis, std::span<const double> centres_hz,
                                        DecayMetric metric) {
    std::vector<double> values;
    for (const double centre : centres_hz) {
        const auto band = std::ranges::find(analysis.bands, centre, &BandSummary::centre_hz);
        if (band != analysis.bands.end() && band->metric(metric))
            values.push_back(band->metric(metric)->time_s);
    }
    return values;
}

std::optional<double> room_mid_t20(const RoomAnalysis& analysis) {
    const std::vector<double> values = decay_metric_series(analysis, mid_band_centres_hz, DecayMetric::T20);
    if (values.empty())
        return std::nullopt;
    double sum = 0.0;
    for (const double value : values)
        sum += value;
    return sum / static_cast<double>(values.size());
}

std::vector<ClarityRow> clarity_band_average(std::span<const double> centres_hz,
                                             std::span<const PositionAnalysis> positions) {
    std::vector<ClarityRow> rows;
    for (const double centre : centres_hz) {
        if (centre < clarity_from_hz)
            continue;
        bool present = false;
        Clarity sum{.c80_db = 0.0, .ts_s = 0.0};
        std::size_t count = 0, c80_count = 0, ts_count = 0;
        std::optional<double> shortest;
        for (const PositionAnalysis& position : positions) {
            const BandResult* band = position.band(centre);
            if (!band)
                continue;
            present = true;
            if (cut_short_for_clarity(position, *band))
                shortest = std::min(shortest.value_or(band->after_direct_s), band->after_direct_s);
            if (!band->clarity)
                continue;
            sum.c50_db += band->clarity->c50_db;
            sum.d50 += band->clarity->d50;
            ++count;
            if (band->clarity->ts_s) {
                *sum.ts_s += *band->clarity->ts_s;
                ++ts_count;
            }
            if (band->clarity->c80_db) {
                *sum.c80_db += *band->clarity->c80_db;
                ++c80_count;
            }
        }
        if (!present)
            continue;
        ClarityRow row{centre, std::nullopt, count, c80_count, ts_count, shortest};
        if (count > 0) {
            const auto mean_of = [](std::optional<double> total, std::size_t n) {
                return n > 0 ? std::optional(*total / static_cast<double>(n)) : std::nullopt;
            };
            const auto m = static_cast<double>(count);
            row.mean =
                Clarity{sum.c50_db / m, mean_of(sum.c80_db, c80_count), sum.d50 / m, mean_of(sum.ts_s, ts_count)};
        }
        rows.push_back(row);
    }
    return rows;
}

bool cut_short_for_clarity(const PositionAnalysis& position, const BandResult& band) {
    // A band whose direct sound comes long after the response's own, as one that holds nothing of it finds its peak
    // at the file's end, is short of nothing the response lacks: its direct sound is none.
    return band.after_direct_s < c80_limit_s && position.after_direct_s - band.after_direct_s < c50_limit_s;
}

std::optional<double> clarity_cut_short_s(const RoomAnalysis& analysis) {
    std::optional<double> shortest;
    const auto take = [&](double after_s) { shortest = std::min(shortest.value_or(after_s), after_s); };
    for (const ClarityRow& row : analysis.clarity)
        if (row.short_after_direct_s)
            take(*row.short_after_direct_s);
    if (analysis.clarity.empty())
        for (const PositionAnalysis& position : analysis.positions)
            if (position.after_direct_s < c50_limit_s)
                take(position.after_direct_s);
    return shortest;
}

std::vector<std::string> clarity_cut_short_positions(const RoomAnalysis& analysis) {
    std::vector<std::string> names;
    for (const PositionAnalysis& position : analysis.positions) {
        const bool cut_short = analysis.clarity.empty()
                                   ? position.after_direct_s < c50_limit_s
                                   : std::ranges::any_of(analysis.clarity, [&](const ClarityRow& row) {
                                         const BandResult* band = position.band(row.centre_hz);
                                         return band && cut_short_for_clarity(position, *band);
                                     });
        if (cut_short)
            names.push_back(position.name);
    }
    return names;
}

} // namespace korvel::acoustics
