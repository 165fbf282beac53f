#pragma once

#include "agent/tools/field.h"
#include "agent/tools/outcome.h"
#include "app/parts.h"
#include "base/function_ref.h"
#include "base/json.h"

#include <functional>
#include <vector>

namespace korvel::agent {

/// One call of a tool as the table receives it; "agent/tool_table.h" defines it.
struct ToolCall;

/// One call of a tool of a family that reads and writes `Slice`, a struct of references to the parts of the
/// application that it uses. A later job may keep the slice, which outlives it, and must copy the rest.
template <class Slice>
struct ToolCallOf {
    Slice slice;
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

/// What must have landed before a tool runs, so that it reads no result that a computation under way will change.
enum class Waits : std::uint8_t {
    Nothing,   ///< It reads no computed result, or tells itself what is being computed.
    Results,   ///< It reads curves, tables or warnings: it runs once every computation has landed.
    Committed, ///< It writes them to a file: it runs once, besides, every edit so far is computed and committed.
};

/// Everything about a tool: its schema, the check and forwarding of its arguments, and its dispatch follow from this.
template <class Handler>
struct ToolWith {
    std::string_view name;
    std::string_view title;
    Hints hints;
    Gate gate = Gate::None;
    Waits waits = Waits::Nothing;
    std::string_view description;
    std::vector<Field> fields;
    bool empty_record = false; ///< It has no fields, yet is declared with a record: it gets {} in place of null.
    Handler handler;

    bool has_record() const { return empty_record || !fields.empty(); }

    /// The same tool, run by another handler.
    template <class Other>
    ToolWith<Other> with_handler(Other other) const {
        return {name, title, hints, gate, waits, description, fields, empty_record, std::move(other)};
    }
};

/// A tool in the table, whose handler its family's binding gives the family's slice.
using Tool = ToolWith<std::function<ToolOutcome(const ToolCall&)>>;

/// A tool of a family that is handed its slice; the table binds it.
template <class Slice>
using ToolOf = ToolWith<ToolOutcome (*)(const ToolCallOf<Slice>&)>;

/// Refuses, with advice, while the user does not let the assistant change anything.
Status ensure_changes_allowed(const project::Settings& settings);

/// Runs a tool through its gate: a tool gated by the Allow-changes setting is refused before it runs while the setting
/// is off.
ToolOutcome run_through_gate(Gate gate, const project::Settings& settings, FunctionRef<ToolOutcome()> run);

} // namespace korvel::agent
