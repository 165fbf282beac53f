#pragma once

#include "agent/tools/field.h"
#include "agent/tools/outcome.h"
#include "base/json.h"

#include <vector>

namespace korvel::agent {

/// One call of a tool, on the interface thread and with English texts. A later job must copy what it needs.
struct ToolCall {
    app::KorvelApp& app;
    const std::string& client; ///< The name under which the user sees who asks.
    const Json& params;
};

/// What a client may assume of a tool.
enum class Hints : std::uint8_t {
    Read,
    ReadOpenWorld,
    Change,
    ChangeRepeatable,
    ChangeOpenWorld,
    Destructive,
    DestructiveOpenWorld,
};

/// What the Allow-changes setting does to a tool.
enum class Gate : std::uint8_t {
    None,         ///< It runs either way, or calls ensure_changes_allowed() itself.
    AllowChanges, ///< With the setting off it is refused before its handler runs.
};

/// Everything about a tool: its schema, the check and forwarding of its arguments, and its dispatch follow from this.
struct Tool {
    std::string_view name;
    std::string_view title;
    Hints hints;
    Gate gate = Gate::None;
    std::string_view description;
    std::vector<Field> fields = {};
    bool empty_record = false; ///< It has no fields, yet is declared with a record: it gets {} in place of null.
    ToolOutcome (*handler)(const ToolCall&);

    bool has_record() const { return empty_record || !fields.empty(); }
};

/// Refuses, with advice, while the user does not let the assistant change anything.
Status ensure_changes_allowed(const app::KorvelApp& app);

} // namespace korvel::agent
