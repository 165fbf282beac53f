#pragma once

#include "agent/tools/tool.h"

namespace korvel::agent {

/// The JSON Schema of a tool's arguments.
Json input_schema(const Tool& tool);

/// The `params` that the window gets for a client's arguments: every field, null where not given, and no other key.
/// Fails with the first key that the tool does not take or value that has the wrong shape, naming it, in the byte
/// order of the keys.
Result<Json> read_arguments(const Tool& tool, const Json& arguments);

/// The same, refused as the client is told: the arguments that the refusal quotes are written out as in any reply.
Result<Json> checked_arguments(const Tool& tool, const Json& arguments);

/// A value as a field of this kind holds it, or why it does not fit.
Result<Json> read_value(Kind kind, const Json& value);

} // namespace korvel::agent
