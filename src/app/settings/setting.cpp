#include "app/settings/setting.h"

#include <algorithm>
#include <cmath>

namespace korvel::app {

const SettingChoice* Setting::current_choice(const SettingValues& values) const {
    const auto found = std::ranges::find(choices, get(values), &SettingChoice::value);
    return found == choices.end() ? nullptr : &*found;
}

namespace {

/// The value as it is stored: the nearest multiple of the step, when there is one.
double stepped(double value, double step) {
    if (step <= 0.0)
        return value;
    // Dividing by 10 gives the nearest double to 12.3, which multiplying by 0.1 does not.
    const double steps_per_unit = 1.0 / step;
    return std::round(value * steps_per_unit) / steps_per_unit + 0.0;
}

} // namespace

bool Setting::on_step(double value) const {
    // 0.3 given for a step of 0.1 is stored as the nearest double to 0.3, which is what was meant.
    return std::abs(stepped(value, step) - value) <= 1e-9 * std::max(1.0, std::abs(value));
}

void Setting::set(const SettingTargets& targets, double value) const {
    storage.store(targets, stepped(value, step));
    if (effect)
        effect(targets);
}

} // namespace korvel::app
