#pragma once

#include "records/containers.h"
#include "records/scalars.h"
#include "records/stream.h"

/// Described values in the notation of the state file: `(saved_x:Some((20.0,20000.0)),mode:Speakers,open:[true])`.
namespace korvel::records {

namespace detail {
Result<std::string> to_state_text(const Type& type, const void* value);
Status read_state_text(const Type& type, void* value, std::string_view text);
Result<std::vector<std::string>> salvage_state(const Type& type, void* value, const Members& members);
} // namespace detail

/// The value's text, without spaces or record names.
template <class T>
Result<std::string> to_state_text(const T& value) {
    return detail::to_state_text(*codec_of<T>().type(), &value);
}

/// Reads the one value that `text` holds. Errors start with "line:column: ".
template <class T>
Result<T> from_state_text(std::string_view text) {
    T value{};
    if (auto status = detail::read_state_text(*codec_of<T>().type(), &value, text); !status)
        return fail(status.error());
    return value;
}

/// Cuts a record into its top-level members by its brackets and quotes alone, so that a malformed value spoils no
/// other. None when the text has no "(" or does not end with ")".
std::optional<Members> state_members(std::string_view text);

/// A record made of the members that could be read.
template <class T>
struct Salvaged {
    T value{};
    std::vector<std::string> dropped_keys;
};

/// Reads a record without required keys from those of `members` that read.
/// Of a repeated key, the first value that reads is kept.
template <class T>
Result<Salvaged<T>> salvage_state(const Members& members) {
    Salvaged<T> salvaged;
    auto dropped = detail::salvage_state(*codec_of<T>().type(), &salvaged.value, members);
    if (!dropped)
        return fail(dropped.error());
    salvaged.dropped_keys = std::move(*dropped);
    return salvaged;
}

} // namespace korvel::records
