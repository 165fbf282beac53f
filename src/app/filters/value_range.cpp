#include "app/filters/value_range.h"

#include "base/format.h"

namespace korvel::app {

std::string OrderedEnds::refusal(std::string_view low_key, double low, std::string_view high_key, double high,
                                 std::string_view unit) const {
    if (ratio != 1.0)
        return sformat("{} ({}{}) must be at least {:.4} times {} ({}{}): {:.2}{}.", high_key, high, unit, ratio,
                       low_key, low, unit, least_high(low), unit);
    if (gap == 0.0)
        return sformat("{} ({}{}) must not be above {} ({}{}).", low_key, low, unit, high_key, high, unit);
    return sformat("{} ({}{}) must be at least {}{} below {} ({}{}).", low_key, low, unit, gap, unit, high_key, high,
                   unit);
}

} // namespace korvel::app
