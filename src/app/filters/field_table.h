#pragma once

#include "app/filters/value_range.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

/// What the tables of editable fields have in common: each row has a `key`, and the ranges of each front end.
namespace korvel::app {

/// A range that depends on nothing, for a row whose range functions take the project or a filter.
template <ValueRange range, class... Context>
ValueRange fixed_range(Context...) {
    return range;
}

/// The row with this key; it must exist, as the callers name it in the code.
template <class Row>
const Row& field_row(std::span<const Row> rows, std::string_view key) {
    const auto row = std::ranges::find(rows, key, &Row::key);
    if (row == rows.end())
        throw std::logic_error("no field " + std::string(key));
    return *row;
}

} // namespace korvel::app
