#pragma once

#include "dsp/signal/fft.h"
#include "dsp/signal/types.h"
#include "dsp/signal/units.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

/// The bands of the constant-Q map: where a Morlet band's bins lie, their weights, and the reading of a band at every
/// hop by chirp-z, which a map's wide bands share. The library's own: callers outside it read the map through
/// `dsp/signal/spectrogram.h`.
namespace korvel::dsp {

/// Where the Gaussian band weight has fallen to 1e-10, in units of frequency / Q.
inline constexpr double band_half_support = 6.786140424415112;

/// Above this band length the chirp's phase indices would not stay exact in 64 bits.
inline constexpr std::size_t longest_chirped_band = std::size_t{1} << 28;

/// Counts of samples or bins from a real value, nearest, below and above; 0 where the value is not positive.
inline std::size_t round_count(double value) {
    return value > 0.0 ? static_cast<std::size_t>(std::llround(value)) : 0;
}

inline std::size_t floor_count(double value) {
    return value > 0.0 ? static_cast<std::size_t>(value) : 0;
}

inline std::size_t ceil_count(double value) {
    return value > 0.0 ? static_cast<std::size_t>(std::ceil(value)) : 0;
}

/// The largest power of two by which an envelope of `length` samples, decimated by `decimation`, can be folded
/// while every multiple of `hop` still falls on one of its samples.
std::size_t fold_for_hop(std::size_t length, std::size_t decimation, std::size_t hop);

/// Where a band's bins lie: bins `lower` to `upper` of the transform, shifted so that `centre` lands on sample 0
/// of an envelope of `length` samples.
struct BandExtent {
    std::size_t lower = 0;
    std::size_t upper = 0;
    std::size_t length = 0;
    std::size_t centre = 0;

    std::size_t bins() const { return upper - lower + 1; }
};

BandExtent band_extent(std::size_t n, double rate, double frequency, double q);

/// The Gaussian weights of the band's bins into `weights`, and the scale that goes in with them, so that the
/// envelope needs no pass of its own.
double band_weights(const BandExtent& band, std::size_t n, double rate, double frequency, double q,
                    std::vector<double>& weights);

/// The Catmull-Rom weights of e[c - 1], e[c], e[c + 1] and e[c + 2] at fraction `mu` past e[c]: the terms of
/// (2 e1 + mu (e2 - e0) + mu^2 (2 e0 - 5 e1 + 4 e2 - e3) + mu^3 (3 e1 - e0 - 3 e2 + e3)) / 2 gathered by sample.
struct CatmullRom {
    explicit CatmullRom(double mu)
        : before(0.5 * mu * (-1.0 + mu * (2.0 - mu))), at(0.5 * (2.0 + mu * mu * (-5.0 + 3.0 * mu))),
          after(0.5 * mu * (1.0 + mu * (4.0 - 3.0 * mu))), beyond(0.5 * mu * mu * (mu - 1.0)) {}

    Complex operator()(Complex e0, Complex e1, Complex e2, Complex e3) const {
        return before * e0 + at * e1 + after * e2 + beyond * e3;
    }

    double before;
    double at;
    double after;
    double beyond;
};

/// e^(2 pi i index / period) for every index below the period, as the product of two tables of about the
/// period's square root, each entry exact to rounding.
class RootsOfUnity {
public:
    explicit RootsOfUnity(std::uint64_t period)
        : shift_((std::bit_width(period) + 1) / 2), mask_((std::uint64_t{1} << shift_) - 1), low_(mask_ + 1),
          high_((period >> shift_) + 1) {
        const double turn = two_pi / static_cast<double>(period);
        for (std::uint64_t b = 0; b < low_.size(); ++b)
            low_[b] = std::polar(1.0, turn * static_cast<double>(b));
        for (std::uint64_t a = 0; a < high_.size(); ++a)
            high_[a] = std::polar(1.0, turn * static_cast<double>(a << shift_));
    }

    Complex operator()(std::uint64_t index) const { return multiply(high_[index >> shift_], low_[index & mask_]); }

private:
    int shift_;
    std::uint64_t mask_;
    std::vector<Complex> low_;
    std::vector<Complex> high_;
};

/// Reads the envelopes of one band length at every hop without computing the samples between: a chirp-z
/// (Bluestein) transform of the band's bins at the envelope's samples that the reading needs.
///
/// The columns fall into D' = D / gcd(hop, D) classes (D the decimation), by where their sample lies between
/// two of the envelope's. Within a class, the samples that the reading interpolates from are S = hop / gcd(hop, D)
/// apart, and the Catmull-Rom weights are the same, so that they fold into one factor per bin: each class is one
/// chirp-z of the bins. The sum is the same as the envelope's, in another order.
///
/// A class has far fewer columns than a band has bins, so the chirp's convolution is partitioned: the bins are
/// taken a partition at a time, each through the transform of a few times the columns against its own slice of
/// the chirp, and the spectra are summed before one inverse transform.
class HopChirp {
public:
    HopChirp(std::size_t n, std::size_t length, std::size_t hop, std::size_t columns, std::size_t size,
             std::size_t most_bins);

    /// The number of column classes of a band of `length` samples.
    static std::size_t classes(std::size_t n, std::size_t length, std::size_t hop);

    /// The columns of the largest class.
    static std::size_t outputs(std::size_t n, std::size_t length, std::size_t hop, std::size_t columns);

    /// About the work of one class of a band of `bins` bins through partitions of transforms of `size` points.
    static double class_work(std::size_t size, std::size_t outputs, std::size_t bins);

    /// The transform length that reads a band of `bins` bins with the least work: a power of two from twice
    /// the class's columns up to one that takes all the bins at once.
    static std::size_t size_for(std::size_t n, std::size_t length, std::size_t hop, std::size_t columns,
                                std::size_t bins);

    /// The magnitudes of `band_magnitudes` of the envelope of the band's weighted bins, at every hop, into `out`.
    /// The band has at most the bins that the chirp was made for.
    void magnitudes(std::span<const Complex> analytic, const BandExtent& band, std::span<const double> weights,
                    double scale, std::span<float> out) const;

private:
    [[gnu::target("avx"), gnu::flatten]] void magnitudes_avx(std::span<const Complex> analytic, const BandExtent& band,
                                                             std::span<const double> weights, double scale,
                                                             std::span<float> out) const;

    [[gnu::always_inline]] inline void read_magnitudes(std::span<const Complex> analytic, const BandExtent& band,
                                                       std::span<const double> weights, double scale,
                                                       std::span<float> out) const;

    /// Where a class of columns lies between two envelope samples, and how far its bins' turns have gone.
    struct ClassReading {
        CatmullRom weight{0.0};
        bool between = false;
        std::uint64_t phase = 0;
        std::uint64_t phase_step = 0;
    };

    /// Bin j of the band goes in turned by 2 c j / M + S j^2 / M half cycles: its place at the class's first
    /// envelope sample c, and the chirp.
    ClassReading class_reading(std::size_t first) const;

    /// The turns of the class's next bins, from where the last ones ended.
    void continue_turns(ClassReading& reading, std::span<Complex> turns) const;

    void class_turns(std::size_t first, std::span<Complex> turns) const;

    std::size_t n_;
    std::size_t length_;
    std::size_t hop_;
    std::size_t decimation_;
    std::size_t classes_;
    std::size_t step_;
    std::size_t outputs_;
    std::size_t size_;
    std::size_t partition_;  ///< Bins a partition.
    std::size_t partitions_; ///< Enough for the widest band.
    std::uint64_t period_;
    RootsOfUnity roots_;
    std::vector<Complex> filters_; ///< The spectrum of each partition's slice of the chirp, partition after partition.
    ComplexFftPlan forward_;
    ComplexFftPlan inverse_;
    std::size_t most_bins_ = 0;  ///< Of a band, where each class's turns are kept.
    std::vector<Complex> turns_; ///< Class after class.
};

/// How a band is read at every hop: by chirp-z of this length, or by its folded transform when the length is 0;
/// and about how much work that is.
struct BandReading {
    std::size_t chirp_size = 0;
    double work = 0.0;
};

BandReading band_reading(const BandExtent& band, std::size_t n, std::size_t hop, std::size_t columns);

/// The chirps of the bands of one length read by transforms of one size.
struct ChirpShape {
    std::size_t length = 0; ///< Of the band.
    std::size_t size = 0;   ///< Of the transforms.
    std::size_t most_bins = 0;

    bool operator==(const ChirpShape&) const = default;
};

/// The chirps of a map's wide bands, one for each shape.
struct ChirpSet {
    std::size_t n = 0;
    std::size_t hop = 0;
    std::size_t columns = 0;
    std::vector<ChirpShape> shapes;
    std::vector<std::optional<HopChirp>> chirps;
};

/// The chirps of these shapes. They take some long transforms to make and depend on these values alone, so the
/// latest set is kept for the next map of the same shapes: the same map again, or that of another measurement of
/// the same sweep.
std::shared_ptr<const ChirpSet> chirps_for(std::size_t n, std::size_t hop, std::size_t columns,
                                           std::vector<ChirpShape> shapes);

} // namespace korvel::dsp
