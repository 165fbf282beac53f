#pragma once

#include "app/filters/value_range.h"
#include "base/numeric.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

/// What the tables of editable fields have in common: each row has a `key`, and the ranges of each front end.
namespace korvel::app {

/// A range that depends on nothing, for a row whose range functions take the project or a filter.
template <ValueRange range, class... Context>
ValueRange fixed_range(Context...) {
    return range;
}

template <class Record, class Value>
Record record_of_member(Value Record::*);

/// The record that a pointer to one of its members belongs to.
template <auto member>
using MemberRecord = decltype(record_of_member(member));

/// The value of a row that is one member of its record, a number or a count.
template <auto member>
double member_value(const MemberRecord<member>& record) {
    return static_cast<double>(record.*member);
}

/// Applies a row that is one member of its record; a count is rounded.
template <auto member>
void set_member(MemberRecord<member>& record, double value) {
    using Value = std::remove_cvref_t<decltype(record.*member)>;
    if constexpr (std::is_floating_point_v<Value>)
        record.*member = value;
    else
        record.*member = round_to<Value>(value);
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
