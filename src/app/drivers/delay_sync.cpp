#include "app/drivers/delay_sync.h"

#include "base/format.h"
#include "base/log.h"
#include "dsp/signal/levels.h"

#include <algorithm>

namespace korvel::app {
namespace {

bool holds_response(const project::OffAxisMeasurement& measurement) {
    return !measurement.raw_spk_ir.empty() || !measurement.windowed_ir.empty() || !measurement.rebuilt_ir.empty();
}

/// When the peak of the driver's first response comes, before any windowing.
std::optional<double> arrival_ms(const project::Driver& driver) {
    const auto first = std::ranges::find_if(driver.measurements, holds_response);
    if (first == driver.measurements.end() || first->raw_spk_ir.empty() || driver.init_fs == 0)
        return std::nullopt;
    return 1000.0 / static_cast<double>(driver.init_fs) * static_cast<double>(dsp::last_peak_index(first->raw_spk_ir));
}

project::Change compensate_all(project::Project& project, double delay_ms) {
    for (project::Driver& driver : project.drivers())
        driver.delay_compensation_ms = delay_ms;
    return project::Change::Filters | project::stale_results(project.drivers());
}

} // namespace

project::Change apply_minimum_delay_to_all(project::Project& project) {
    if (project.drivers().empty())
        return project::Change::None;
    std::vector<double> arrivals;
    std::vector<std::string> texts;
    for (const project::Driver& driver : project.drivers()) {
        if (const std::optional<double> arrival = arrival_ms(driver)) {
            arrivals.push_back(*arrival);
            texts.push_back(sformat("{:?}", *arrival));
        }
    }
    if (arrivals.empty()) {
        log::warn("No valid measurements found for delay detection");
        return project::Change::None;
    }
    const double earliest_ms = std::ranges::min(arrivals);
    log::info("Detected delays: [{}]", join(texts, ", "));
    log::info("Applying minimum delay: {:.3} ms to all drivers", earliest_ms);
    return compensate_all(project, earliest_ms);
}

project::Change sync_delay_compensation_to_all(project::Project& project, double delay_ms) {
    if (project.drivers().empty())
        return project::Change::None;
    log::info("Syncing delay compensation: {:.3} ms to all drivers", delay_ms);
    return compensate_all(project, delay_ms);
}

} // namespace korvel::app
