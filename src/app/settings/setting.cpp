#include "app/settings/setting.h"

#include <algorithm>
#include <cmath>

namespace korvel::app {

const SettingChoice* Setting::current_choice(const SettingValues& values) const {
    const auto found = std::ranges::find(choices, get(values), &SettingChoice::value);
    return found == choices.end() ? nullptr : &*found;
}

void Setting::set(const SettingTargets& targets, double value) const {
    if (step > 0.0) {
        // Dividing by 10 gives the nearest double to 12.3, which multiplying by 0.1 does not.
        const double steps_per_unit = 1.0 / step;
        value = std::round(value * steps_per_unit) / steps_per_unit + 0.0;
    }
    storage.store(targets, value);
    if (effect)
        effect(targets);
}

} // namespace korvel::app
