#pragma once

#include "records/containers.h"
#include "records/scalars.h"
#include "records/stream.h"

/// Described values as compact JSON, the notation of project files.
namespace korvel::records {

enum class Strictness {
    Strict,
    /// For damaged files: the last value of a repeated key counts, and null in place of a number (how a non-finite
    /// one was written) reads as the key's absent value, or as 0 for a required key or a list element.
    Tolerant,
    /// Tolerant, and a key or a list's record that does not read is given up alone (see `Reader::salvaging`); null in
    /// place of a number is such a key.
    Salvaging,
};

/// What a strict reading does with a key that its record does not know.
enum class UnknownKeys {
    Skipped,
    /// The reading fails, so that a salvaging reading can say where each lies: it would be lost unsaid.
    Refused,
};

namespace detail {
Status write_json(const Type& type, const void* value, const Sink& sink);
Result<std::string> to_json(const Type& type, const void* value);
Status read_json(const Type& type, void* value, const Source& source, UnknownKeys unknown_keys);
Status read_json(const Type& type, void* value, std::string_view text, Strictness strictness);
Result<std::vector<Loss>> salvage_json(const Type& type, void* value, std::string_view text);
} // namespace detail

/// Streams the value into `sink`, in pieces of a few hundred kilobytes.
template <class T>
Status write_json(const T& value, const Sink& sink) {
    return detail::write_json(*codec_of<T>().type(), &value, sink);
}

/// The value's whole text.
template <class T>
Result<std::string> to_json(const T& value) {
    return detail::to_json(*codec_of<T>().type(), &value);
}

/// Reads one value strictly from a stream, holding no more of it than its longest string.
template <class T>
Result<T> read_json(const Source& source, UnknownKeys unknown_keys = UnknownKeys::Skipped) {
    T value{};
    if (auto status = detail::read_json(*codec_of<T>().type(), &value, source, unknown_keys); !status)
        return fail(status.error());
    return value;
}

/// Reads the one value that `text` holds, by `codec`. Errors end with " at line L column C".
template <class T>
Result<T> from_json(std::string_view text, const Codec<T>& codec, Strictness strictness = Strictness::Strict) {
    T value{};
    if (auto status = detail::read_json(*codec.type(), &value, text, strictness); !status)
        return fail(status.error());
    return value;
}

/// Reads the one value that `text` holds. Errors end with " at line L column C".
template <class T>
Result<T> from_json(std::string_view text, Strictness strictness = Strictness::Strict) {
    return from_json(text, codec_of<T>(), strictness);
}

/// A value read from a damaged text, and what of it was given up.
template <class T>
struct SalvagedJson {
    T value{};
    std::vector<Loss> losses; ///< In the order of the text; the texts of the losses point into it.
};

/// Reads the one value that `text` holds, giving up, one by one, the keys and the list's records that do not read.
/// Fails only when the text is no value, or the value itself is not of T's form.
template <class T>
Result<SalvagedJson<T>> salvage_json(std::string_view text) {
    SalvagedJson<T> salvaged;
    auto losses = detail::salvage_json(*codec_of<T>().type(), &salvaged.value, text);
    if (!losses)
        return fail(losses.error());
    salvaged.losses = std::move(*losses);
    return salvaged;
}

/// Checks the syntax of a whole text and indexes its members for `from_json`; none when it is not an object.
Result<std::optional<Members>> json_members(std::string_view text);

/// Checks the syntax of a whole text and cuts the list that it holds into the texts of its items; none when it is not
/// a list. Only tests cut stored files this way, but it stays here beside `json_members`: it is the reader's own
/// list scan, whose reader and errors do not leave this library.
Result<std::optional<std::vector<std::string_view>>> json_items(std::string_view text);

} // namespace korvel::records
