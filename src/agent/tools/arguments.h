#pragma once

#include "agent/tools/tool.h"

namespace korvel::agent {

/// The JSON Schema of a tool's arguments.
Json input_schema(const Tool& tool);

/// The `params` that the window gets for a client's arguments: every field, null where not given, and no other key.
/// Fails with the first value that has the wrong shape.
Result<Json> read_arguments(const Tool& tool, const Json& arguments);

/// What a call's answer says of the keys of its arguments that the tool does not take, and so ignored: which they
/// were, and the keys that it takes. Empty when there were none.
std::string ignored_arguments_note(const Tool& tool, const Json& arguments);

/// A value as a field of this kind holds it, or why it does not fit.
Result<Json> read_value(Kind kind, const Json& value);

} // namespace korvel::agent
