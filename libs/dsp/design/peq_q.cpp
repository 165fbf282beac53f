#include "dsp/design/peq_q.h"

#include <cmath>
#include <numbers>

namespace korvel::dsp {

namespace {

double q_factor(QConvention convention, double gain_db) {
    if (convention == QConvention::Cookbook) {
        return 1.0;
    }
    return std::pow(10.0, (convention == QConvention::Peak ? std::abs(gain_db) : gain_db) / 40.0);
}

} // namespace

double convert_peq_q(QConvention convention, double q, double gain_db) {
    if (convention == QConvention::Octaves) {
        return 2.0 / std::numbers::ln2 * std::asinh(1.0 / (2.0 * q));
    }
    return q * q_factor(convention, gain_db);
}

double peq_q_from_convention(QConvention convention, double value, double gain_db) {
    if (convention == QConvention::Octaves) {
        return 1.0 / (2.0 * std::sinh(value * (std::numbers::ln2 / 2.0)));
    }
    return value / q_factor(convention, gain_db);
}

} // namespace korvel::dsp
