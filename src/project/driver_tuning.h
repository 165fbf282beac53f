#pragma once

#include "base/language.h"
#include "project/change.h"
#include "project/project.h"

#include <cstddef>
#include <string>
#include <vector>

namespace korvel::project {

/// New values of one setting of some drivers, as a tuner found them, with its report for the user.
struct DriverTuning {
    /// A driver, by its position in the list, and its new value.
    struct Value {
        std::size_t driver = 0;
        double value = 0.0;
    };

    double Driver::*setting = &Driver::gain; ///< `gain` or `time_delay_ms`.
    std::vector<Value> values;               ///< Only the drivers whose value changes.
    Phrase report;

    bool operator==(const DriverTuning&) const = default;
};

/// Writes the values into the drivers: their filters changed when there was any.
[[nodiscard]] Change apply_driver_tuning(Project& project, const DriverTuning& tuning);

} // namespace korvel::project
