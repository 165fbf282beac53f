#include "acoustics/room/room_modes.h"

#include "acoustics/room/mode_significance.h"
#include "acoustics/room/pole_refit.h"

#include "bem/blas.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>

#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <lapacke.h>

namespace korvel::acoustics {
namespace {

constexpr auto band_rate = static_cast<std::uint32_t>(low_band_rate_hz);
/// The band reaches little further than the searched frequencies: the modes over them, more and denser the higher,
/// would take the fit's order from those it reports. What it passes whole is the reference of a mode at the top of the
/// range.
constexpr double pass_hz = 280.0;
constexpr double stop_hz = 360.0;
/// From 30 ms after the direct sound (the first whole millisecond from 0.1 ms ahead of its top), at most 1 s.
constexpr std::size_t skip_ms = 30;
constexpr std::size_t span_ms = 1000;
/// The direct sound's top is looked for over 0.2 ms from its first sample; the band is timed from 0.1 ms ahead of it.
constexpr double top_within_s = 2e-4;
constexpr double ahead_of_top_s = 1e-4;
constexpr std::size_t least_samples = 200;
/// The order of the fit: the eigenvalues of the Hankel covariance over four times the noise's, read at 40 % of them
/// from the largest down. White noise spreads its eigenvalues up to (1 + sqrt(rows / columns))^2 = 2.9 times its own
/// level for a matrix of a third of the samples' rows; the band passes 56 % of the frequencies whole and the order
/// takes at most a third of the eigenvalues, so the one at 40 % is the noise's (or, without noise, that of the field
/// that no pole of the fit holds).
constexpr double over_noise_floor = 4.0;
constexpr double noise_floor_at = 0.4;
constexpr double subspace_range_db = 45.0;
constexpr double lowest_mode_hz = 15.0;
constexpr double highest_mode_hz = 250.0;
constexpr double shortest_t60_s = 0.05;
constexpr double longest_t60_s = 30.0;
constexpr double weakest_mode_db = -40.0;
/// How far a pole may move between two fits and still be the same resonance, and how many fits it must survive.
constexpr double same_mode_hz = 0.3;
constexpr double same_mode_fraction = 0.01;
constexpr double same_t60_fraction = 0.1;
constexpr std::size_t order_checks = 4;
/// The -3 dB bandwidth of a resonance times its T60, 6.91 / pi.
constexpr double bandwidth_per_t60 = 2.2;
/// The probability that a pole of noise passes for a mode.
constexpr double false_mode_probability = 1e-4;
/// How many of its Cramér-Rao spreads two fits of a significant resonance may part by.
constexpr double spreads_apart = 4.0;
/// How far down its own decay a pole that the whole fit cannot tell from the noise is weighed again.
constexpr std::array late_starts_db{10.0, 20.0, 30.0};
const double ln_1000 = 3.0 * std::numbers::ln10;

using Matrix = std::vector<double>; // row-major

/// Whether a length has no prime factor over 7.
bool smooth_length(std::size_t n) {
    for (const std::size_t prime : {2U, 3U, 5U, 7U})
        while (n % prime == 0)
            n /= prime;
    return n == 1;
}

/// The sum over the low bands of H Hᵀ, H being each one's L-row Hankel matrix scaled to unit energy.
Matrix hankel_covariance(std::span<const LowBand* const> bands, std::size_t rows, std::size_t length) {
    Matrix covariance(rows * rows);
    const std::size_t columns = length - rows + 1;
    for (const LowBand* band : bands) {
        const std::vector<double>& x = band->samples;
        double energy = 0.0;
        for (std::size_t i = 0; i < length; ++i)
            energy += x[i] * x[i];
        if (!(energy > 0.0))
            continue;
        // Each entry follows from its upper-left neighbour by one product in and one out.
        Matrix r(rows * rows);
        for (std::size_t j = 0; j < rows; ++j) {
            double sum = 0.0;
            for (std::size_t k = 0; k < columns; ++k)
                sum += x[k] * x[j + k];
            r[j] = sum;
        }
        for (std::size_t i = 1; i < rows; ++i)
            for (std::size_t j = i; j < rows; ++j)
                r[i * rows + j] =
                    r[(i - 1) * rows + j - 1] + x[i + columns - 1] * x[j + columns - 1] - x[i - 1] * x[j - 1];
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = i; j < rows; ++j)
                covariance[i * rows + j] += r[i * rows + j] / energy;
    }
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < i; ++j)
            covariance[i * rows + j] = covariance[j * rows + i];
    return covariance;
}

/// The eigenvectors of a covariance, by rising eigenvalue, and the order of its signal subspace.
struct Subspace {
    Matrix vectors; ///< Row-major, one eigenvector a column.
    std::size_t rows = 0;
    std::size_t order = 0;
};

/// The poles of the `m` largest eigenvectors, from their shift invariance (ESPRIT).
std::vector<std::complex<double>> esprit_poles(const Subspace& subspace, std::size_t m) {
    const std::size_t rows = subspace.rows;
    // The eigenvectors of the largest eigenvalues, without their last and without their first row.
    Matrix upper((rows - 1) * m), lower((rows - 1) * m);
    for (std::size_t i = 0; i + 1 < rows; ++i)
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t column = rows - 1 - k;
            upper[i * m + k] = subspace.vectors[i * rows + column];
            lower[i * m + k] = subspace.vectors[(i + 1) * rows + column];
        }
    const auto mi = static_cast<lapack_int>(m);
    if (LAPACKE_dgels(LAPACK_ROW_MAJOR, 'N', static_cast<lapack_int>(rows - 1), mi, mi, upper.data(), mi, lower.data(),
                      mi) != 0)
        return {};
    std::vector<double> real(m), imaginary(m);
    if (LAPACKE_dgeev(LAPACK_ROW_MAJOR, 'N', 'N', mi, lower.data(), mi, real.data(), imaginary.data(), nullptr, 1,
                      nullptr, 1) != 0)
        return {};
    std::vector<std::complex<double>> poles(m);
    for (std::size_t k = 0; k < m; ++k)
        poles[k] = {real[k], imaginary[k]};
    return poles;
}

/// Whether a pole is real in (0, 1): a decay without ringing, as the response's at 0 Hz.
bool real_decay(std::complex<double> pole) {
    return pole.imag() == 0.0 && pole.real() > 0.0 && pole.real() < 1.0;
}

/// The eigenvectors of a covariance and the order of its signal subspace: the eigenvalues within 45 dB of the
/// strongest oscillation's. The decay at 0 Hz, which an image-source room's or a reflective room's response holds far
/// over its modes (every arrival has the direct sound's sign), takes the largest: it is found by the real poles of a
/// first fit, each of which takes one eigenvalue, and the range is counted under them: from the decay, it would leave
/// out the modes 45 dB under it, however far they stand over the noise.
std::optional<Subspace> signal_subspace(Matrix covariance, std::size_t rows) {
    const auto n = static_cast<lapack_int>(rows);
    std::vector<double> eigenvalues(rows);
    if (LAPACKE_dsyevd(LAPACK_ROW_MAJOR, 'V', 'U', n, covariance.data(), n, eigenvalues.data()) != 0)
        return std::nullopt;
    if (!(eigenvalues.back() > 0.0))
        return std::nullopt;
    // The order of the eigenvalues within the range of the one after the largest `first`, where that one stands over
    // the rounding of the eigensolver, which is of the order of the largest times the precision.
    const double rounding = static_cast<double>(rows) * std::numeric_limits<double>::epsilon() * eigenvalues.back();
    const double noise_floor =
        eigenvalues[rows - 1 - static_cast<std::size_t>(noise_floor_at * static_cast<double>(rows))];
    const std::size_t largest_order = std::min(rows / 3, rows - 2);
    const auto order_under = [&](std::size_t first) {
        if (!(eigenvalues[rows - 1 - first] > rounding))
            return first;
        const double least = std::max(eigenvalues[rows - 1 - first] * std::pow(10.0, -subspace_range_db / 10.0),
                                      over_noise_floor * noise_floor);
        std::size_t order = first;
        while (order < largest_order && eigenvalues[rows - 1 - order] > least)
            ++order;
        return order;
    };
    Subspace out{std::move(covariance), rows, order_under(0)};
    if (out.order == 0)
        return std::nullopt;
    const auto at_zero = static_cast<std::size_t>(std::ranges::count_if(esprit_poles(out, out.order), real_decay));
    if (at_zero > 0 && at_zero < largest_order)
        out.order = std::max(out.order, order_under(at_zero));
    return out;
}

/// A pole as a resonance: its frequency and decay time.
struct Resonance {
    double freq_hz = 0.0;
    double t60_s = 0.0;
};

/// A pole in the upper half of the unit circle as a resonance, at whatever frequency and decay.
std::optional<Resonance> oscillation(std::complex<double> pole, double rate) {
    const double radius = std::abs(pole);
    if (!(pole.imag() > 0.0) || !(radius < 1.0))
        return std::nullopt;
    return Resonance{std::arg(pole) * rate / dsp::two_pi, ln_1000 / (-std::log(radius) * rate)};
}

/// The least distance, 0.3 Hz or 1 %, at which two fits of one resonance may still be the same one.
double least_apart_hz(double freq_hz) {
    return std::max(same_mode_hz, same_mode_fraction * freq_hz);
}

/// How far two fits of one resonance may part.
struct Tolerance {
    double freq_hz = 0.0;
    double t60_fraction = 0.0;
};

/// At least 0.3 Hz (1 % above 30 Hz) and 10 % of the T60. A resonance that stands rho times over what a pole of its
/// decay takes from the noise about it may part by four of its Cramér-Rao spreads: a damped oscillation of bandwidth
/// B, read in white noise with its amplitude and phase, spreads by B / sqrt(2 rho) in frequency and by T60
/// sqrt(2 / rho) in decay time (from its Fisher information). So a weak mode, which the noise moves from one fit to the
/// next, is kept as long as it moves no more than noise moves a mode of its strength.
Tolerance tolerance(const Resonance& found, std::optional<double> significant_over_noise = std::nullopt) {
    Tolerance out{least_apart_hz(found.freq_hz), same_t60_fraction};
    if (!significant_over_noise)
        return out;
    const double rho = *significant_over_noise;
    const double bandwidth_hz = bandwidth_per_t60 / found.t60_s;
    out.freq_hz = std::max(out.freq_hz, spreads_apart * bandwidth_hz / std::sqrt(2.0 * rho));
    out.t60_fraction = std::max(out.t60_fraction, spreads_apart * std::sqrt(2.0 / rho));
    return out;
}

/// Whether a resonance lies under the searched frequencies, by more than two fits of it may part: a mode at the
/// range's edge, which one fit puts just inside and another just outside, is a mode wherever the main fit puts it.
bool under_searched_range(const Resonance& found) {
    return found.freq_hz < lowest_mode_hz - least_apart_hz(found.freq_hz);
}

/// A pole as a mode that the finder may report: a resonance within the searched frequencies, or as far outside them as
/// two fits of it may part, and within the searched decay times.
std::optional<Resonance> resonance(std::complex<double> pole, double rate) {
    const std::optional<Resonance> out = oscillation(pole, rate);
    if (!out || under_searched_range(*out) || out->freq_hz > highest_mode_hz + least_apart_hz(out->freq_hz) ||
        out->t60_s < shortest_t60_s || out->t60_s > longest_t60_s)
        return std::nullopt;
    return out;
}

bool close_to(const Resonance& a, const Resonance& b, const Tolerance& tolerance) {
    return std::abs(a.freq_hz - b.freq_hz) <= tolerance.freq_hz &&
           std::abs(a.t60_s - b.t60_s) <= tolerance.t60_fraction * a.t60_s;
}

/// The first `length` samples of each low band.
std::vector<dsp::Signal> fitted_samples(std::span<const LowBand* const> bands, std::size_t length) {
    std::vector<dsp::Signal> out;
    for (const LowBand* band : bands)
        out.emplace_back(band->samples.begin(), band->samples.begin() + static_cast<std::ptrdiff_t>(length));
    return out;
}

/// Each low band's complex amplitude of each pole at its first sample, by least squares.
std::vector<std::vector<std::complex<double>>> pole_amplitudes(std::span<const std::complex<double>> poles,
                                                               std::span<const LowBand* const> bands,
                                                               std::size_t length) {
    const std::size_t p = poles.size();
    const std::size_t c = bands.size();
    std::vector<std::complex<double>> vandermonde(length * p), right(length * c);
    for (std::size_t k = 0; k < p; ++k) {
        std::complex<double> power = 1.0;
        for (std::size_t t = 0; t < length; ++t) {
            vandermonde[t * p + k] = power;
            power *= poles[k];
        }
    }
    for (std::size_t t = 0; t < length; ++t)
        for (std::size_t j = 0; j < c; ++j)
            right[t * c + j] = bands[j]->samples[t];
    std::vector<std::vector<std::complex<double>>> amplitudes(c, std::vector<std::complex<double>>(p));
    if (LAPACKE_zgels(LAPACK_ROW_MAJOR, 'N', static_cast<lapack_int>(length), static_cast<lapack_int>(p),
                      static_cast<lapack_int>(c), vandermonde.data(), static_cast<lapack_int>(p), right.data(),
                      static_cast<lapack_int>(c)) != 0)
        return {};
    for (std::size_t j = 0; j < c; ++j)
        for (std::size_t k = 0; k < p; ++k)
            amplitudes[j][k] = right[k * c + j];
    return amplitudes;
}

/// What each low band keeps once the poles are taken out of it.
std::vector<dsp::Signal> residuals(std::span<const std::complex<double>> poles,
                                   std::span<const std::vector<std::complex<double>>> amplitudes,
                                   std::span<const LowBand* const> bands, std::size_t length) {
    std::vector<dsp::Signal> out;
    for (std::size_t j = 0; j < bands.size(); ++j) {
        dsp::Signal& left = out.emplace_back(bands[j]->samples.begin(),
                                             bands[j]->samples.begin() + static_cast<std::ptrdiff_t>(length));
        std::vector<std::complex<double>> powers_of(poles.size(), 1.0);
        for (std::size_t t = 0; t < length; ++t) {
            std::complex<double> model = 0.0;
            for (std::size_t k = 0; k < poles.size(); ++k) {
                model += amplitudes[j][k] * powers_of[k];
                powers_of[k] *= poles[k];
            }
            left[t] -= model.real();
        }
    }
    return out;
}

/// What the low bands keep once a fit of the poles is taken out of them.
std::vector<dsp::Signal> residuals_of(std::span<const std::complex<double>> poles,
                                      std::span<const LowBand* const> bands, std::size_t length) {
    if (!poles.empty())
        if (const auto amplitudes = pole_amplitudes(poles, bands, length); !amplitudes.empty())
            return residuals(poles, amplitudes, bands, length);
    return fitted_samples(bands, length);
}

double energy_of(std::span<const dsp::Signal> signals) {
    double energy = 0.0;
    for (const dsp::Signal& x : signals)
        for (const double sample : x)
            energy += sample * sample;
    return energy;
}

/// The samples of each signal from `start` on.
std::vector<dsp::Signal> from_sample(std::span<const dsp::Signal> signals, std::size_t start) {
    std::vector<dsp::Signal> out;
    for (const dsp::Signal& x : signals)
        out.emplace_back(x.begin() + static_cast<std::ptrdiff_t>(std::min(start, x.size())), x.end());
    return out;
}

/// Whether a pole that does not stand over the noise about it in the whole fit rings longer than the room around it,
/// and over it once the room has decayed. Below the Schroeder frequency other modes fill the reference poles about a
/// mode, so that its energy alone cannot tell it; but a mode decays more slowly than the room, and what a pole of its
/// decay takes from what the fit leaves falls as that does. So the pole is weighed again on what the others leave of
/// the low bands (`with_pole`) from 10, 20 and 30 dB down its own decay on, against what poles of its decay take from
/// `noise` over the same samples, wherever that capture has fallen by more than the pole from `whole_noise_capture`,
/// the one over all samples. Each weighing lets noise pass with the fit's own probability.
bool rings_over_room(std::complex<double> pole, double rate, std::span<const dsp::Signal> with_pole,
                     std::span<const dsp::Signal> noise, double whole_noise_capture) {
    const std::optional<Resonance> found = resonance(pole, rate);
    if (!found || with_pole.empty() || !(whole_noise_capture > 0.0))
        return false;
    const std::size_t length = with_pole.front().size();
    for (const double down_db : late_starts_db) {
        const auto start = static_cast<std::size_t>(found->t60_s * down_db / 60.0 * rate);
        if (start + least_samples > length)
            break;
        const std::vector<dsp::Signal> late_noise = from_sample(noise, start);
        const ModeSignificance late = mode_significance(captured_energy(from_sample(with_pole, start), pole), pole,
                                                        rate, late_noise, pass_hz, false_mode_probability);
        const bool room_fell_further =
            !(late.noise_capture > 0.0) || dsp::power_to_db(whole_noise_capture / late.noise_capture) > down_db;
        if (room_fell_further && late.holds())
            return true;
    }
    return false;
}

/// The poles that the fit keeps of the low bands.
struct SupportedPoles {
    std::vector<std::complex<double>> resonances; ///< Each followed by its conjugate.
    /// Real poles in (0, 1): what the response holds at 0 Hz, decaying without ringing; and each resonance under the
    /// searched range that stays where it is across the fits, followed by its conjugate. No mode, but the fit must take
    /// it out before it weighs a mode against the noise about it, or its skirt, which can be far stronger than a mode
    /// (each reflection of the sign of the direct sound, as from the hard walls of a model of images, or an offset of
    /// the interface; a fit that reads that decay as a slow ringing of a few hertz), fills the reference poles below
    /// the mode.
    std::vector<std::complex<double>> at_zero;
};

/// The poles that the data support: a pole of noise moves when the model's order or the Hankel matrix's size changes,
/// a resonance stays where it is (a stabilisation diagram). Each pole of the chosen order is kept only when every
/// other fit has one close to it.
SupportedPoles stable_poles(std::span<const LowBand* const> bands, std::size_t rows, std::size_t length, double rate) {
    const std::optional<Subspace> main = signal_subspace(hankel_covariance(bands, rows, length), rows);
    if (!main)
        return {};
    std::vector<std::vector<Resonance>> others;
    const auto add_fit = [&](const Subspace& subspace, std::size_t order) {
        if (order + 2 > subspace.rows)
            return;
        // Every resonance of the other fits, within the searched range or not: a mode at the range's edge, which one
        // fit puts just inside and another just outside, stays where it is.
        std::vector<Resonance>& fit = others.emplace_back();
        for (const std::complex<double> pole : esprit_poles(subspace, order))
            if (const std::optional<Resonance> found = oscillation(pole, rate))
                fit.push_back(*found);
    };
    for (std::size_t step = 1; step <= order_checks; ++step)
        add_fit(*main, main->order + 2 * step);
    const std::size_t smaller_rows = rows * 2 / 3;
    if (const std::optional<Subspace> smaller =
            signal_subspace(hankel_covariance(bands, smaller_rows, length), smaller_rows))
        for (std::size_t step = 0; step < order_checks - 1; ++step)
            add_fit(*smaller, smaller->order + 4 * step);

    // Weak modes move from one fit to the next more than strong ones. Judged first by the least tolerance, the poles
    // kept leave a residual in which each other pole is weighed against the noise about it, and a significant one is
    // judged again by how far noise moves a mode of its strength.
    const auto stays = [&](const Resonance& found, const Tolerance& apart) {
        return std::ranges::all_of(others, [&](const std::vector<Resonance>& fit) {
            return std::ranges::any_of(fit, [&](const Resonance& other) { return close_to(found, other, apart); });
        });
    };
    const auto keep = [](std::vector<std::complex<double>>& kept, std::complex<double> pole) {
        kept.push_back(pole);
        kept.push_back(std::conj(pole)); // the amplitudes are fitted to real samples
    };
    // No significant pole moves further than one just over the least significance with all its reference poles.
    const double widest_over_noise = least_over_noise(mode_reference_poles, false_mode_probability);
    std::vector<std::complex<double>> kept, moved, at_zero;
    for (const std::complex<double> pole : esprit_poles(*main, main->order)) {
        if (real_decay(pole))
            at_zero.push_back(pole);
        else if (const std::optional<Resonance> under = oscillation(pole, rate);
                 under && under_searched_range(*under) && stays(*under, tolerance(*under))) {
            // Under the searched range, but no pole of noise: taken out with the decay at 0 Hz.
            at_zero.push_back(pole);
            at_zero.push_back(std::conj(pole));
        } else if (const std::optional<Resonance> found = resonance(pole, rate)) {
            if (stays(*found, tolerance(*found)))
                keep(kept, pole);
            else if (stays(*found, tolerance(*found, widest_over_noise)))
                moved.push_back(pole);
        }
    }
    // A pole that stands over the noise is taken out of the residual before the others are weighed again, as each
    // mode it holds would fill the reference poles of the modes about it. The rest are weighed by their late decay.
    std::vector<dsp::Signal> residual;
    for (bool took = true; took && !moved.empty();) {
        std::vector<std::complex<double>> fitted = kept;
        fitted.insert(fitted.end(), at_zero.begin(), at_zero.end());
        residual = residuals_of(fitted, bands, length);
        const std::size_t before = moved.size();
        std::erase_if(moved, [&](std::complex<double> pole) {
            const ModeSignificance significance = mode_significance(captured_energy(residual, pole), pole, rate,
                                                                    residual, pass_hz, false_mode_probability);
            const std::optional<Resonance> found = resonance(pole, rate);
            if (!significance.holds() || !stays(*found, tolerance(*found, significance.over_noise)))
                return false;
            keep(kept, pole);
            return true;
        });
        took = moved.size() < before;
    }
    for (const std::complex<double> pole : moved) {
        const ModeSignificance significance =
            mode_significance(captured_energy(residual, pole), pole, rate, residual, pass_hz, false_mode_probability);
        // One that rings over the room only late stays as far as the least significant pole of the whole fit.
        if (!significance.holds() && rings_over_room(pole, rate, residual, residual, significance.noise_capture))
            keep(kept, pole);
    }
    return {std::move(kept), std::move(at_zero)};
}

/// The poles, given once each, without those that noise split off a mode: of two poles closer than the wider one's
/// bandwidth, the weaker stays only when it holds more than a pole of noise once the other is refitted without it.
std::vector<std::complex<double>> without_split_modes(std::vector<std::complex<double>> poles,
                                                      std::span<const dsp::Signal> samples,
                                                      std::span<const dsp::Signal> noise, double rate) {
    for (bool merged = true; merged;) {
        merged = false;
        const double all_left = left_energy(poles, samples);
        const auto power_of = [&](std::size_t k) {
            std::vector<std::complex<double>> others = poles;
            others.erase(others.begin() + static_cast<std::ptrdiff_t>(k));
            return left_energy(others, samples) - all_left;
        };
        for (std::size_t i = 0; i < poles.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < poles.size() && !merged; ++j) {
                const std::optional<Resonance> a = resonance(poles[i], rate), b = resonance(poles[j], rate);
                if (!a || !b || std::abs(a->freq_hz - b->freq_hz) >= bandwidth_per_t60 / std::min(a->t60_s, b->t60_s))
                    continue;
                const std::size_t weak = power_of(i) < power_of(j) ? i : j;
                const std::size_t strong = weak == i ? j : i;
                std::vector<std::complex<double>> others = poles;
                others.erase(others.begin() + static_cast<std::ptrdiff_t>(weak));
                const std::array moved{strong > weak ? strong - 1 : strong};
                others = refit_poles(others, moved, samples);
                const double energy = left_energy(others, samples) - all_left;
                if (!mode_significance(energy, poles[weak], rate, noise, pass_hz, false_mode_probability).holds()) {
                    poles = std::move(others);
                    merged = true;
                }
            }
    }
    return poles;
}

} // namespace

LowBand low_band(dsp::SignalView ir, std::size_t onset, std::uint32_t fs) {
    if (fs == 0 || onset >= ir.size())
        return {};
    // Resampled in the frequency domain, tapered from 280 to 360 Hz: the band's m-point transform at 1 kHz has the bins
    // of the response's n-point one where m / 1 kHz = n / fs, so that m is a multiple of `band_step` = 1 kHz / gcd(fs,
    // 1 kHz) and n the same multiple of `response_step` = fs / gcd(fs, 1 kHz). Every `band_step` ms of the response's
    // own time lies on one of its samples; the band starts at the last such one not after the direct sound, so that its
    // samples fall on the same whole milliseconds at every rate, and what the fit counts in samples it counts in
    // milliseconds.
    const std::uint32_t common = std::gcd(fs, band_rate);
    const std::size_t band_step = band_rate / common, response_step = fs / common;
    // Timed from the direct sound's top, a little ahead of it, not from its first sample within 20 dB of the top: that
    // is one of the crests before the top, up to 2.5 samples early, so that it lies further ahead the lower the rate,
    // and a direct sound just after a whole millisecond would start the band a millisecond apart at two rates.
    const std::size_t top_end = std::min(ir.size(), onset + 1 + static_cast<std::size_t>(top_within_s * fs));
    std::size_t top = onset;
    for (std::size_t i = onset; i < top_end; ++i)
        if (std::abs(ir[i]) > std::abs(ir[top]))
            top = i;
    const std::size_t mark = top - std::min(top, static_cast<std::size_t>(std::lround(ahead_of_top_s * fs)));
    const std::size_t start = mark / response_step * response_step;
    const auto to_band = [&](std::size_t samples, bool up) {
        return (samples * band_step + (up ? response_step - 1 : 0)) / response_step;
    };
    const std::size_t skip = skip_ms + to_band(mark - start, true);
    const std::size_t available = to_band(ir.size() - start, false);
    if (available < skip + least_samples)
        return {};
    const std::size_t kept = std::min(available, skip + span_ms);

    // Twice as long as what it keeps, so that the band filter's ringing does not wrap onto its start, and of a length
    // whose factors the transform has its own cases for.
    std::size_t steps = (2 * kept + band_step - 1) / band_step;
    while (!smooth_length(steps))
        ++steps;
    const std::size_t m = steps * band_step;
    const std::size_t n = steps * response_step;
    const dsp::SignalView from_start = ir.subspan(start, std::min(ir.size() - start, kept * response_step / band_step));
    std::vector<dsp::Complex> bins = dsp::rfft_padded(from_start, n);
    bins.resize(m / 2 + 1); // under 1 kHz, none over the response's own Nyquist frequency
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double freq = static_cast<double>(k * band_rate) / static_cast<double>(m);
        if (freq >= stop_hz)
            bins[k] = 0.0;
        else if (freq > pass_hz)
            bins[k] *= 0.5 + 0.5 * std::cos(dsp::pi * (freq - pass_hz) / (stop_hz - pass_hz));
    }
    const dsp::Signal resampled = dsp::irfft(std::move(bins), m);
    // The inverse's 1 / m stands for the forward transform's n samples.
    const double scale = static_cast<double>(m) / static_cast<double>(n);
    LowBand out;
    out.samples.reserve(kept - skip);
    for (std::size_t i = skip; i < kept; ++i)
        out.samples.push_back(resampled[i] * scale);
    return out;
}

std::vector<RoomMode> fit_room_modes(std::span<const LowBand> bands) {
    // On the analysis's own worker alone: the library's threads would make the fit's sums depend on how many there are.
    bem::blas::run_on_calling_threads();
    std::vector<const LowBand*> fitted;
    for (const LowBand& band : bands)
        if (!band.samples.empty())
            fitted.push_back(&band);
    if (fitted.empty())
        return {};
    std::size_t length = fitted.front()->samples.size();
    for (const LowBand* band : fitted)
        length = std::min(length, band->samples.size());
    // A third of the samples a row and twice as many columns: the rows resolve the modes, the columns average the noise
    // out of the covariance.
    const std::size_t rows = length / 3;
    const double rate = low_band_rate_hz;

    const auto [poles, at_zero] = stable_poles(fitted, rows, length, rate);
    if (poles.empty())
        return {};
    // The modes' pairs first, the decays at 0 Hz after them.
    const auto with_zero = [&](std::vector<std::complex<double>> pairs) {
        pairs.insert(pairs.end(), at_zero.begin(), at_zero.end());
        return pairs;
    };
    const std::vector<std::complex<double>> supported = with_zero(poles);
    const auto amplitudes = pole_amplitudes(supported, fitted, length);
    if (amplitudes.empty())
        return {};

    const std::vector<dsp::Signal> left = residuals(supported, amplitudes, fitted, length);
    const double left_energy = energy_of(left);
    std::vector<std::complex<double>> significant;
    for (std::size_t k = 0; k < poles.size(); ++k) {
        if (!resonance(poles[k], rate))
            continue;
        // What the pole explains: how much more the fit leaves without it and its conjugate, next to it.
        std::vector<std::complex<double>> others = supported;
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(k),
                     others.begin() + static_cast<std::ptrdiff_t>(k + 2));
        const std::vector<dsp::Signal> without = residuals_of(others, fitted, length);
        const double energy = energy_of(without) - left_energy;
        // Weighed against the residual of the supported poles, which keeps the noise about them.
        const ModeSignificance significance =
            mode_significance(energy, poles[k], rate, left, pass_hz, false_mode_probability);
        if (significance.holds() || rings_over_room(poles[k], rate, without, left, significance.noise_capture))
            significant.push_back(poles[k]);
    }
    const std::vector<dsp::Signal> samples = fitted_samples(fitted, length);
    significant = without_split_modes(std::move(significant), samples, left, rate);
    if (significant.empty())
        return {};
    // Each mode's level from the fit of them all together.
    std::vector<std::complex<double>> pairs;
    for (const std::complex<double> pole : significant) {
        pairs.push_back(pole);
        pairs.push_back(std::conj(pole));
    }
    const auto mode_amplitudes = pole_amplitudes(with_zero(std::move(pairs)), fitted, length);
    if (mode_amplitudes.empty())
        return {};
    // Each position weighed by its own band's energy, as in the fit of the poles: a position's gain, which follows its
    // rate where a response's samples add up to its frequency response, does not move the levels.
    std::vector<double> weights;
    for (const dsp::Signal& band : samples) {
        const double energy = energy_of(std::span(&band, 1));
        weights.push_back(energy > 0.0 ? 1.0 / energy : 0.0);
    }
    std::vector<RoomMode> modes;
    std::vector<double> powers;
    for (std::size_t k = 0; k < significant.size(); ++k) {
        const std::optional<Resonance> found = resonance(significant[k], rate);
        if (!found)
            continue;
        double power = 0.0;
        for (std::size_t j = 0; j < mode_amplitudes.size(); ++j)
            power += weights[j] * std::norm(2.0 * mode_amplitudes[j][2 * k]);
        modes.push_back({found->freq_hz, found->t60_s, 0.0});
        powers.push_back(power / static_cast<double>(mode_amplitudes.size()));
    }
    if (modes.empty())
        return {};
    const double strongest = std::ranges::max(powers);
    std::vector<RoomMode> kept;
    for (std::size_t k = 0; k < modes.size(); ++k) {
        modes[k].level_db = dsp::power_to_db(powers[k] / strongest);
        if (modes[k].level_db >= weakest_mode_db)
            kept.push_back(modes[k]);
    }
    std::ranges::sort(kept, {}, &RoomMode::freq_hz);
    return kept;
}

} // namespace korvel::acoustics
