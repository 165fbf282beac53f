#pragma once

#include "app/parts.h"

#include <string>

namespace korvel::engine {
struct WorkUnderWay;
} // namespace korvel::engine

namespace korvel::agent {

/// The computations under way, each of which will change what a curve, a table or an export reads: one
/// "- Running: …" line each, and nothing when none runs. With `curves_final` false and none of them named, the
/// recompute that an edit asked for and that has not begun gets a line of its own.
std::string running_computations(const project::Project& project, const engine::Engine& engine, bool curves_final);

/// The same lines for that work.
std::string running_computations(const project::Project& project, const engine::WorkUnderWay& work, bool curves_final);

} // namespace korvel::agent
