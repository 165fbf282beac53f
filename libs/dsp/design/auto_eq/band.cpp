#include "dsp/design/auto_eq/band.h"

#include "dsp/design/auto_eq/problem.h"
#include "dsp/design/iir_set.h"
#include "dsp/signal/units.h"

#include <cmath>

namespace korvel::dsp::auto_eq {

namespace {

/// |c0 + c1 z⁻¹ + c2 z⁻²|² on the unit circle, as a polynomial in φ = 4 sin²(ω/2) (Bristow-Johnson).
class PowerPolynomial {
public:
    PowerPolynomial(double c0, double c1, double c2)
        : constant_((c0 + c1 + c2) * (c0 + c1 + c2)), linear_(c0 * c1 + c1 * c2 + 4.0 * c0 * c2), square_(c0 * c2) {}

    double operator()(double phi) const { return constant_ + (square_ * phi - linear_) * phi; }

private:
    double constant_;
    double linear_;
    double square_;
};

} // namespace

IIRFilter to_iir_filter(const Band& band) {
    IIRFilter filter{
        .filter_type = band.kind,
        .freq = band.freq.value,
        .gain_db = band.gain_db.value,
        .q = band.q.value,
        .freq2 = 1000.0,
    };
    if (is_asym_shelf(band.kind)) {
        filter.freq *= std::pow(10.0, (band.is_low_shelf() ? filter.gain_db : -filter.gain_db) / 40.0);
        filter.freq2 = band.freq.value;
        filter.q2 = band.q2.value;
    }
    return filter;
}

void band_power(const Band& band, const Problem& problem, std::span<double> power) {
    const SecondOrderSection section = evaluate_iir_filters(to_iir_filter(band), problem.sample_rate).front();
    const PowerPolynomial numerator(section.b0, section.b1, section.b2);
    const PowerPolynomial denominator(section.a0, section.a1, section.a2);
    std::ranges::transform(problem.grid_phi, power.begin(),
                           [=](double phi) { return numerator(phi) / denominator(phi); });
}

std::vector<double> band_response_db(const Band& band, const Problem& problem) {
    std::vector<double> response(problem.size());
    band_power(band, problem, response);
    for (double& value : response) {
        value = power_to_db(value);
    }
    return response;
}

} // namespace korvel::dsp::auto_eq
