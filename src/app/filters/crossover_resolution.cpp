#include "app/filters/crossover_resolution.h"

#include "app/filters/blend_taps.h"
#include "app/filters/subject.h"
#include "app/filters/tap_limits.h"
#include "dsp/design/crossover_fir.h"
#include "dsp/design/crossover_settings.h"
#include "dsp/design/pass_filter.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/zpk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>

namespace korvel::app {
namespace {

using dsp::CrossoverType;

constexpr std::size_t no_taps_serve = std::numeric_limits<std::size_t>::max();

/// The main lobe of a Kaiser window's spectrum, each side of its centre, in steps of rate / (taps - 1): its first zero.
double main_lobe_steps(double beta) {
    return std::hypot(1.0, beta / std::numbers::pi);
}

/// The RMS width of a Kaiser window's spectrum, in steps of rate / (taps - 1): sqrt(-w''(0)) / 2π for the window w
/// over (-1/2, 1/2), which the taper of its ends leaves alone. Below β 4 its side lobes, not its main lobe, set how
/// far a response strays, and lowering β narrows the smoothing no further: it is taken as at β 4.
double smoothing_steps(double beta) {
    const auto rms = [](double b) {
        // I1(β) / I0(β) tends to 1 - 1 / 2β, and each of them overflows a double past β 700.
        const double ratio = b < 600.0 ? std::cyl_bessel_i(1.0, b) / std::cyl_bessel_i(0.0, b) : 1.0 - 0.5 / b;
        return std::sqrt(b * ratio) / std::numbers::pi;
    };
    return std::max(rms(beta), rms(4.0));
}

/// The magnitude of the digital pass that a design samples, at x times its corner: its analog prototype's at the
/// frequency that the prewarped bilinear transform maps there, which mirrors it about 0 Hz and the Nyquist frequency
/// as a real filter's spectrum is.
class Prototype {
public:
    Prototype(CrossoverType type, std::uint32_t order, bool high_pass, double corner_ratio)
        : high_pass_(high_pass), squared_(type == CrossoverType::LinkwitzRiley),
          corner_angle_(std::numbers::pi * corner_ratio), corner_warped_(std::tan(corner_angle_)) {
        const int designed = dsp::designable_order(squared_ ? order / 2 : order);
        poles_ = (type == CrossoverType::Bessel ? dsp::bessel_prototype_zpk : dsp::butterworth_prototype_zpk)(designed)
                     .poles;
    }

    double magnitude(double x) const {
        const double warped = std::abs(std::tan(corner_angle_ * x)) / corner_warped_;
        const double w = high_pass_ ? 1.0 / std::max(warped, 1e-12) : warped;
        double power = 1.0;
        for (const dsp::Complex& pole : poles_)
            power *= std::norm(pole) / std::norm(dsp::Complex(0.0, w) - pole);
        return squared_ ? power : std::sqrt(power);
    }

    /// Where the octave that the pass is held to ends, as a multiple of its corner: below it for a high-pass, above
    /// for a low-pass, where it stops at 0.4 of the rate, past which the prototype falls to its zero at Nyquist.
    double octave_end() const { return high_pass_ ? 0.5 : std::min(2.0, 0.4 * std::numbers::pi / corner_angle_); }

private:
    bool high_pass_;
    bool squared_;
    double corner_angle_;
    double corner_warped_;
    std::vector<dsp::Complex> poles_;
};

/// How far, in dB, the prototype's magnitude smoothed by a normal spectrum of RMS width `width` (a fraction of the
/// corner) strays from its own, at worst, from the corner to the end of its octave.
double smoothing_error_db(const Prototype& prototype, double width) {
    constexpr int band_points = 17;
    constexpr int kernel_points = 41;
    constexpr double kernel_reach = 5.0; // RMS widths each side: what lies beyond weighs below 1e-6.
    const double end = prototype.octave_end();
    double worst = 0.0;
    for (int i = 0; i < band_points; ++i) {
        const double x = 1.0 + (end - 1.0) * static_cast<double>(i) / (band_points - 1);
        double smoothed = 0.0;
        double weights = 0.0;
        for (int k = 0; k < kernel_points; ++k) {
            const double u = kernel_reach * (2.0 * k / (kernel_points - 1) - 1.0);
            const double weight = std::exp(-0.5 * u * u);
            smoothed += weight * prototype.magnitude(x + width * u);
            weights += weight;
        }
        worst = std::max(worst, std::abs(20.0 * std::log10(smoothed / weights / prototype.magnitude(x))));
    }
    return worst;
}

/// A pass as the rule meets it: its characteristic, its order as designed, its side and its corner over the rate.
using PassKey = std::tuple<CrossoverType, int, bool, double>;

/// A pass with the fraction of its minimum phase that it is given.
using BlendKey = std::tuple<CrossoverType, int, bool, double, double>;

/// What `find` gives for a pass, found once: a project holds few passes, and a dragged corner meets new ones, which
/// are forgotten past a few hundred.
template <class Key, class Find>
auto remembered(const Key& pass, Find find) {
    using Value = decltype(find());
    static std::mutex mutex;
    static std::map<Key, Value> found;
    const std::scoped_lock lock(mutex);
    if (const auto known = found.find(pass); known != found.end())
        return known->second;
    if (found.size() >= 256)
        found.clear();
    return found.emplace(pass, find()).first->second;
}

/// The widest smoothing, as a fraction of the corner, that keeps a pass within the tolerance of its prototype. The
/// smoothing is a narrow one only while it spans less than 0.4 of the octave that it is held to: a gentler slope gets
/// no more leeway.
double widest_smoothing(CrossoverType type, std::uint32_t order, bool high_pass, double corner_ratio) {
    const int designed = dsp::designable_order(order);
    return remembered(PassKey{type, designed, high_pass, corner_ratio}, [&] {
        const Prototype prototype(type, static_cast<std::uint32_t>(designed), high_pass, corner_ratio);
        const double widest = 0.4 * std::abs(prototype.octave_end() - 1.0);
        if (smoothing_error_db(prototype, widest) <= slope_tolerance_db)
            return widest;
        double lo = 0.0;
        double hi = widest;
        // To a ten-thousandth of the widest.
        for (int step = 0; step < 14; ++step) {
            const double mid = 0.5 * (lo + hi);
            (smoothing_error_db(prototype, mid) <= slope_tolerance_db ? lo : hi) = mid;
        }
        return lo;
    });
}

/// The fewest taps that hold a pass's prototype at minimum phase, which is its impulse response cut to them: what the
/// cut leaves out changes the response by no more than the sum of its magnitudes, which is kept within the tolerance of
/// the quietest point of the octave.
std::size_t least_taps_of_cut(CrossoverType type, std::uint32_t order, bool high_pass, double corner_hz,
                              double rate_hz) {
    const int designed = dsp::designable_order(order);
    const double corner_ratio = corner_hz / rate_hz;
    return remembered(PassKey{type, designed, high_pass, corner_ratio}, [&] {
        constexpr std::size_t longest = std::size_t{1} << 17; // Twice the longest FIR.
        const Prototype prototype(type, static_cast<std::uint32_t>(designed), high_pass, corner_ratio);
        double quietest = std::numeric_limits<double>::infinity();
        for (int i = 0; i <= 32; ++i)
            quietest = std::min(quietest, prototype.magnitude(1.0 + (prototype.octave_end() - 1.0) * i / 32));
        const double allowed = (1.0 - std::pow(10.0, -slope_tolerance_db / 20.0)) * quietest;
        dsp::Signal impulse(longest, 0.0);
        impulse[0] = 1.0;
        dsp::sosfilt_in_place(impulse, dsp::zpk_to_sos(dsp::design_pass_zpk(dsp::crossover_prototype(type),
                                                                            static_cast<std::uint32_t>(designed),
                                                                            high_pass, corner_hz, rate_hz)));
        double left_out = 0.0;
        std::size_t cut = longest;
        while (cut > 0 && left_out + std::abs(impulse[cut - 1]) <= allowed)
            left_out += std::abs(impulse[--cut]);
        // Time zero is the design's second tap.
        return cut + 1;
    });
}

/// The level of taps, in dB, at an angular frequency (radians a sample), by the defining sum.
double level_db(const dsp::Signal& taps, double angle) {
    // By Horner's rule in the unit delay, which needs no sine and cosine for each tap.
    const dsp::Complex delay = std::polar(1.0, -angle);
    dsp::Complex sum = 0.0;
    for (std::size_t k = taps.size(); k-- > 0;)
        sum = sum * delay + taps[k];
    return 20.0 * std::log10(std::max(std::abs(sum), std::numeric_limits<double>::min()));
}

/// The fewest taps that hold a pass's prototype with the fraction `causality` of its minimum phase, between linear and
/// minimum phase, judged at as many points of its octave as the windowed designs are. The bound takes the tail after
/// time zero as its far asymptote, which holds once the tail spans more than the spacing of the poles that make it:
/// where a blend needs few taps, the design that the bound asks is read, and lengthened by a quarter until it keeps
/// the slope.
std::size_t least_taps_of_blend(CrossoverType type, std::uint32_t order, bool high_pass, double corner_hz,
                                double rate_hz, double causality) {
    const int designed = dsp::designable_order(order);
    const double corner_ratio = corner_hz / rate_hz;
    return remembered(BlendKey{type, designed, high_pass, corner_ratio, causality}, [&] {
        constexpr int band_points = 17;
        constexpr std::size_t read_below = 512; // Where a design costs a fraction of a transform.
        const auto pass_order = static_cast<std::uint32_t>(designed);
        const Prototype prototype(type, pass_order, high_pass, corner_ratio);
        std::array<double, band_points> ratios{};
        std::array<double, band_points> angles{};
        for (int i = 0; i < band_points; ++i) {
            ratios[i] = std::pow(prototype.octave_end(), static_cast<double>(i) / (band_points - 1));
            angles[i] = 2.0 * std::numbers::pi * corner_ratio * ratios[i];
        }
        std::size_t taps = least_blend_taps(
            dsp::design_pass_zpk(dsp::crossover_prototype(type), pass_order, high_pass, corner_hz, rate_hz), causality,
            angles, 1.0 - std::pow(10.0, -slope_tolerance_db / 20.0));
        const auto strays_db = [&](std::size_t n) {
            const dsp::Signal fir =
                dsp::design_causal_crossover_fir(type, pass_order, high_pass, n, corner_hz, 0.0, causality, rate_hz);
            // A design that is not a number at some point strays by as much.
            double worst = 0.0;
            for (int i = 0; i < band_points; ++i) {
                const double stray =
                    std::abs(level_db(fir, angles[i]) - 20.0 * std::log10(prototype.magnitude(ratios[i])));
                if (!(stray <= worst))
                    worst = stray;
            }
            return worst;
        };
        // A quarter more, and two at least: below four taps a quarter is none.
        while (taps < read_below && !(strays_db(taps) <= slope_tolerance_db))
            taps = std::max(taps + 2, (taps + taps / 4) | 1);
        return taps;
    });
}

/// The fewest taps whose window spans (taps - 1) / rate in time with at least `steps` rate / `freq_hz` in it. The
/// design's window has as many points as its taps when they are odd, and one fewer when they are even, so the fewest
/// are odd.
std::size_t least_taps_spanning(double steps) {
    constexpr double beyond_any_fir = 1e12;
    if (!(steps < beyond_any_fir))
        return no_taps_serve;
    auto taps = static_cast<std::size_t>(std::ceil(std::max(steps, 0.0))) + 1;
    return taps % 2 == 1 ? taps : taps + 1;
}

} // namespace

std::size_t least_crossover_taps(const dsp::CrossoverSettings& crossover, bool high_pass, double rate_hz) {
    const double freq_hz = crossover.freq;
    if (!(freq_hz > 0.0) || !(rate_hz > 0.0))
        return no_taps_serve;
    const double beta = std::isfinite(crossover.kaiser_beta) ? std::abs(crossover.kaiser_beta) : 0.0;
    // From the corner to an octave into the stop band, in fractions of the corner.
    const double octave = high_pass ? 0.5 : 1.0;
    if (crossover.type_index == CrossoverType::Brickwall)
        return least_taps_spanning(main_lobe_steps(beta) * rate_hz / (octave * freq_hz));
    if (crossover.type_index > CrossoverType::Bessel)
        return 0; // Nothing is designed: no slope to keep.
    const double corner_hz = dsp::designable_freq(freq_hz, rate_hz);
    if (crossover.causality >= 1.0)
        return least_taps_of_cut(crossover.type_index, crossover.order, high_pass, corner_hz, rate_hz);
    if (crossover.causality > 0.0)
        return least_taps_of_blend(crossover.type_index, crossover.order, high_pass, corner_hz, rate_hz,
                                   crossover.causality);
    return least_taps_spanning(
        smoothing_steps(beta) * rate_hz /
        (widest_smoothing(crossover.type_index, crossover.order, high_pass, corner_hz / rate_hz) * corner_hz));
}

MoreTaps more_taps(const project::Project& project, const CrossoverResolution& resolution) {
    if (resolution.least_taps <= resolution.fir_taps)
        return MoreTaps::Own;
    if (static_cast<double>(resolution.least_taps) > driver_tap_limits(project).taps().max)
        return MoreTaps::Neither;
    const bool own_stops_short = resolution.own_taps != 0 && resolution.own_taps < resolution.least_taps;
    return own_stops_short ? MoreTaps::OwnAndFir : MoreTaps::Fir;
}

double shortfall_db(const project::Project& project, project::CrossoverSlot slot,
                    const CrossoverResolution& resolution) {
    if (resolution.enough())
        return 0.0;
    if (more_taps(project, resolution) == MoreTaps::Neither)
        return std::numeric_limits<double>::infinity();
    const dsp::CrossoverSettings& crossover = project.drivers()[slot.driver].crossover(slot.side);
    const bool high_pass = slot.side == project::CrossoverSide::Hp;
    const double rate_hz = project.sample_rate();
    const auto design = [&](std::size_t taps) {
        return dsp::design_causal_crossover_fir(crossover.type_index, crossover.order, high_pass, taps, crossover.freq,
                                                crossover.kaiser_beta, crossover.causality, rate_hz);
    };
    const dsp::Signal in_use = design(resolution.taps);
    const dsp::Signal needed = design(resolution.least_taps);
    const double corner_hz = dsp::designable_freq(crossover.freq, rate_hz);
    const double end = high_pass ? 0.5 : std::min(2.0, 0.4 * rate_hz / corner_hz);
    constexpr int band_points = 17;
    double worst = 0.0;
    for (int i = 0; i < band_points; ++i) {
        const double angle =
            2.0 * std::numbers::pi * corner_hz / rate_hz * std::pow(end, static_cast<double>(i) / (band_points - 1));
        worst = std::max(worst, std::abs(level_db(in_use, angle) - level_db(needed, angle)));
    }
    return worst;
}

CrossoverResolution crossover_resolution(const project::Project& project, project::CrossoverSlot slot) {
    const dsp::CrossoverSettings& crossover = project.drivers()[slot.driver].crossover(slot.side);
    const std::size_t fir = fir_taps(project, {slot.driver});
    const std::size_t taps = dsp::own_tap_count(crossover.n_taps, fir);
    const double rate_hz = project.sample_rate();
    return {.taps = taps,
            .resolution_hz = rate_hz / std::max(1.0, static_cast<double>(taps)),
            .least_taps = least_crossover_taps(crossover, slot.side == project::CrossoverSide::Hp, rate_hz),
            .fir_taps = fir,
            .own_taps = crossover.n_taps};
}

} // namespace korvel::app
