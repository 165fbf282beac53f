#include "dsp/signal/zpk.h"

#include "base/numeric.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {
namespace {

/// Twice the sample rate of 2 at which the bilinear transform works.
constexpr double twice_rate = 4.0;

/// Below this, an imaginary part is zero and two roots are the same.
constexpr double root_tolerance = 1e-12;

/// The transfer function at a point of its plane.
Complex evaluate(const ZeroPoleGain& filter, Complex at) {
    Complex numerator = filter.gain;
    Complex denominator = 1.0;
    for (const double zero : filter.zeros)
        numerator = multiply(numerator, at - zero);
    for (const Complex pole : filter.poles)
        denominator = multiply(denominator, at - pole);
    return numerator / denominator;
}

template <class Map>
void map_roots(ZeroPoleGain& filter, Map map) {
    std::ranges::transform(filter.zeros, filter.zeros.begin(), map);
    std::ranges::transform(filter.poles, filter.poles.begin(), map);
}

/// Brings the zeros that lie at infinity to a finite place.
void complete_zeros(ZeroPoleGain& filter, double place) {
    filter.zeros.resize(std::max(filter.zeros.size(), filter.poles.size()), place);
}

ZeroPoleGain bilinear_zpk(ZeroPoleGain analog) {
    analog.gain = evaluate(analog, twice_rate).real();
    map_roots(analog, [](auto root) { return (twice_rate + root) / (twice_rate - root); });
    complete_zeros(analog, -1.0);
    return analog;
}

bool is_real(Complex root) {
    return std::abs(root.imag()) < root_tolerance;
}

bool are_conjugate(Complex a, Complex b) {
    return std::abs(a.real() - b.real()) < root_tolerance && std::abs(a.imag() + b.imag()) < root_tolerance;
}

void complete_conjugates(std::vector<Complex>& roots) {
    for (std::size_t i = 0, given = roots.size(); i < given; ++i)
        if (!is_real(roots[i]) &&
            std::ranges::none_of(roots, [&](Complex other) { return are_conjugate(roots[i], other); }))
            roots.push_back(std::conj(roots[i]));
}

/// Removes and returns the first root of least distance; a distance of NaN rules a root out.
template <class Root, class Distance>
std::optional<Root> take_nearest(std::vector<Root>& roots, Distance distance) {
    const auto index = first_argmin(roots, distance);
    if (!index)
        return std::nullopt;
    const Root root = roots[*index];
    roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(*index));
    return root;
}

/// The section of the remaining pole nearest the unit circle, its partner, and the zeros nearest to it.
SecondOrderSection take_section(std::vector<double>& zeros, std::vector<Complex>& poles) {
    const auto from_circle = [](Complex pole) { return std::abs(1.0 - std::abs(pole)); };
    const auto first = take_nearest(poles, from_circle);
    if (!first)
        return {};
    const auto second = take_nearest(poles, [&](Complex pole) {
        const bool fits = is_real(*first) ? is_real(pole) : are_conjugate(*first, pole);
        return fits ? from_circle(pole) : std::nan("");
    });
    const auto take_zero = [&] {
        return take_nearest(zeros, [&](double zero) { return std::abs(zero - *first); }).value_or(0.0);
    };
    const double z1 = take_zero();
    if (!second)
        return {1.0, -z1, 0.0, 1.0, -first->real(), 0.0};
    const double z2 = take_zero();
    return {1.0, 0.0 - (z1 + z2), z1 * z2, 1.0, -(*first + *second).real(), multiply(*first, *second).real()};
}

} // namespace

ZeroPoleGain butterworth_prototype_zpk(int order) {
    ZeroPoleGain prototype;
    for (int k = 0; k < order; ++k)
        prototype.poles.push_back(-std::polar(1.0, pi * (2.0 * k + 1.0 - order) / (2.0 * order)));
    return prototype;
}

ZeroPoleGain lowpass_to_lowpass_zpk(ZeroPoleGain prototype, double wo) {
    map_roots(prototype, [wo](auto root) { return root * wo; });
    prototype.gain *= std::pow(wo, std::ssize(prototype.poles) - std::ssize(prototype.zeros));
    return prototype;
}

ZeroPoleGain lowpass_to_highpass_zpk(ZeroPoleGain prototype, double wo) {
    prototype.gain = evaluate(prototype, 0.0).real();
    map_roots(prototype, [wo](auto root) { return wo / root; });
    complete_zeros(prototype, 0.0);
    return prototype;
}

ZeroPoleGain design_iir_prototype_zpk(int order, FilterBand band, AnalogPrototype prototype, double freq_hz,
                                      double fs) {
    const auto make_prototype = prototype == AnalogPrototype::Bessel ? bessel_prototype_zpk : butterworth_prototype_zpk;
    const auto move_corner = band == FilterBand::HighPass ? lowpass_to_highpass_zpk : lowpass_to_lowpass_zpk;
    const double warped = twice_rate * std::tan(pi * (freq_hz / fs));
    return bilinear_zpk(move_corner(make_prototype(order), warped));
}

ZeroPoleGain squared_zpk(const ZeroPoleGain& filter) {
    ZeroPoleGain squared = filter;
    squared.zeros.insert(squared.zeros.end(), filter.zeros.begin(), filter.zeros.end());
    squared.poles.insert(squared.poles.end(), filter.poles.begin(), filter.poles.end());
    squared.gain *= filter.gain;
    return squared;
}

ComplexResponse zpk_frequency_response(const ZeroPoleGain& filter, std::size_t n, double fs) {
    ComplexResponse response{std::vector<Complex>(n, 1.0), std::vector<double>(n)};
    delay_bins(response.values, n, -1.0); // An advance of one sample is z itself.
    for (std::size_t i = 0; i < n; ++i) {
        response.values[i] = evaluate(filter, response.values[i]);
        response.freqs_hz[i] = static_cast<double>(i) * fs / static_cast<double>(n);
    }
    return response;
}

Cascade zpk_to_sos(const ZeroPoleGain& filter) {
    std::vector<double> zeros = filter.zeros;
    std::vector<Complex> poles = filter.poles;
    complete_conjugates(poles);
    const std::size_t order = std::max(zeros.size(), poles.size());
    zeros.resize(order);
    poles.resize(order);

    Cascade sections(std::max<std::size_t>((order + 1) / 2, 1));
    for (auto section = sections.rbegin(); section != sections.rend(); ++section)
        *section = take_section(zeros, poles);
    sections.front() = with_gain(sections.front(), filter.gain);
    return sections;
}

} // namespace korvel::dsp
