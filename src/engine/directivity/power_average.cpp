#include "engine/directivity/power_average.h"

#include <algorithm>
#include <cmath>

namespace korvel::engine {

void PowerAverage::add(dsp::CurveView magnitude, double weight) {
    if (magnitude.empty())
        return;
    if (power_.empty()) {
        power_.resize(magnitude.size());
        for (std::size_t i = 0; i < power_.size(); ++i)
            power_[i].freq_hz = magnitude[i].freq_hz;
    }
    const std::size_t common = std::min(power_.size(), magnitude.size());
    for (std::size_t i = 0; i < common; ++i)
        power_[i].value += weight * magnitude[i].value * magnitude[i].value;
    total_weight_ += weight;
    ++count_;
}

std::optional<dsp::Curve> PowerAverage::finish(std::size_t min_count) && {
    if (count_ < min_count || !(total_weight_ > 0.0))
        return std::nullopt;
    for (dsp::CurvePoint& point : power_)
        point.value = std::sqrt(point.value / total_weight_);
    return std::move(power_);
}

} // namespace korvel::engine
