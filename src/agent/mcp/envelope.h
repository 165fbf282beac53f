#pragma once

#include "base/json.h"

#include <optional>
#include <string>

namespace korvel::agent {

/// What can still be read of a line that is no request the server can take: the id that the client waits on, so
/// that the error reaches it, and where the nesting went too deep.
struct Envelope {
    /// Null when the line gives none that a client can match: none at all, two, or one that is neither a string nor an
    /// integer, or when the line is no object.
    Json id;
    /// The member of the message within which the nesting goes deeper than a value may: "params", say.
    std::optional<std::string> too_deep_in;
};

/// Reads as far as the line allows: up to its first fault of syntax, over bytes that are not UTF-8 (read as U+FFFD)
/// and through any depth.
Envelope read_envelope(std::string_view line);

} // namespace korvel::agent
