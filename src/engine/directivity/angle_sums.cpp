#include "engine/directivity/angle_sums.h"

#include "base/log.h"
#include "base/numeric.h"
#include "base/parallel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel::engine {
namespace {

using project::Driver;
using project::OffAxisMeasurement;

bool in_scope(AnglePair angles, AngleScope scope) {
    return scope == AngleScope::All || in_listening_window(angles);
}

std::vector<AnglePair> measured_angles(std::span<const Driver> drivers, AngleScope scope) {
    std::vector<AnglePair> angles;
    for (const Driver& driver : drivers) {
        for (const OffAxisMeasurement& measurement : driver.measurements) {
            if (driver.enabled && in_scope(angles_of(measurement), scope))
                angles.push_back(angles_of(measurement));
        }
    }
    std::ranges::sort(angles);
    angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
    return angles;
}

} // namespace

double max_delay_compensation_ms(std::span<const Driver> drivers) {
    double largest = std::numeric_limits<double>::quiet_NaN();
    for (const Driver& driver : drivers) {
        if (driver.enabled && !driver.measurements.empty())
            largest = max_of(largest, driver.delay_compensation_ms);
    }
    return std::isnan(largest) ? 0.0 : largest;
}

std::size_t delay_offset_samples(const Driver& driver, double max_compensation_ms, double fs) {
    const double delay_ms = std::min(max_compensation_ms - driver.delay_compensation_ms, 2.0 * project::max_delay_ms);
    return round_to<std::size_t>(delay_ms / 1000.0 * fs);
}

dsp::Signal delayed_sum(std::span<const Driver> drivers, double fs,
                        FunctionRef<const Samples*(const Driver&)> response_of) {
    struct Term {
        std::size_t offset;
        dsp::SignalView samples;
    };
    const double max_compensation_ms = max_delay_compensation_ms(drivers);
    std::vector<Term> terms;
    std::size_t length = 0;
    for (const Driver& driver : drivers) {
        if (const Samples* response = driver.enabled ? response_of(driver) : nullptr) {
            terms.push_back({delay_offset_samples(driver, max_compensation_ms, fs), *response});
            length = std::max(length, terms.back().offset + response->size());
        }
    }

    dsp::Signal sum(length);
    for (const auto& [offset, samples] : terms)
        std::transform(samples.begin(), samples.end(), sum.data() + offset, sum.data() + offset, std::plus());
    return sum;
}

dsp::Signal sum_drivers_at_angle(std::span<const Driver> drivers, AnglePair angles, double fs) {
    return delayed_sum(drivers, fs, [&](const Driver& driver) {
        const OffAxisMeasurement* measurement = driver.find_measurement(angles.horizontal, angles.vertical);
        // A measurement without samples would still lend its offset, and turn "no sum" into a silent one.
        return measurement && !measurement->filtered_ir.empty() ? &measurement->filtered_ir : nullptr;
    });
}

dsp::Signal sum_filtered_at_angle(std::span<const Driver> drivers, AnglePair angles, double fs) {
    const auto [horizontal, vertical] = angles;
    const double max_compensation_ms = max_delay_compensation_ms(drivers);
    log::debug("[sum_filtered_at_angle] Computing @ (H{}° V{}°)", horizontal, vertical);
    log::debug("[KorvelApp::sum_filtered_at_angle] max_delay_compensation = {:.3} ms", max_compensation_ms);
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        const Driver& driver = drivers[i];
        if (!driver.enabled)
            continue;
        if (driver.find_measurement(horizontal, vertical)) {
            log::debug("[KorvelApp::sum_filtered_at_angle] Driver {} - delay_comp={:.3}ms, relative_delay={:.3}ms, "
                       "padding={} samples",
                       i, driver.delay_compensation_ms, max_compensation_ms - driver.delay_compensation_ms,
                       delay_offset_samples(driver, max_compensation_ms, fs));
        } else {
            log::debug("[KorvelApp::sum_filtered_at_angle] Driver {} has no measurement @ (H{}° V{}°), skipping", i,
                       horizontal, vertical);
        }
    }
    dsp::Signal sum = sum_drivers_at_angle(drivers, angles, fs);
    log::debug("[KorvelApp::sum_filtered_at_angle] computed len={}", sum.size());
    return sum;
}

std::vector<AngleSum> angle_sums(std::span<const Driver> drivers, AngleScope scope, double fs, const StopToken& stop) {
    const std::vector<AnglePair> angles = measured_angles(drivers, scope);
    return parallel_map(angles.size(), [&](std::size_t i) {
        return AngleSum{angles[i], stop.is_raised() ? dsp::Signal() : sum_drivers_at_angle(drivers, angles[i], fs)};
    });
}

std::vector<AngleSum> rebuilt_responses(const Driver& driver, AngleScope scope) {
    std::vector<AngleSum> responses;
    for (const OffAxisMeasurement& measurement : driver.measurements) {
        if (in_scope(angles_of(measurement), scope))
            responses.push_back({angles_of(measurement), measurement.rebuilt_ir});
    }
    return responses;
}

} // namespace korvel::engine
