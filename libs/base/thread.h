#pragma once

#include "base/function_ref.h"
#include "base/result.h"

#include <functional>
#include <thread>

namespace korvel::inline base {

/// Starts a named thread. An exception that leaves the body is logged and ends only that thread.
/// Fails with the system's description.
Result<std::jthread> start_thread(std::string_view name, std::move_only_function<void()> body);

/// Runs the body; an exception that leaves it is logged under `name` and returned as a failure.
Status run_guarded(std::string_view name, FunctionRef<void()> body);

/// Names the calling thread. The system shows 15 bytes, so "korvel-" is dropped from a longer name.
void set_thread_name(std::string_view name);

/// Lowers the calling thread's priority: level 1 is nice 10 and level 2 nice 15. The level never falls again.
void raise_thread_niceness(std::uint8_t level);

/// Gives the calling thread level 1 if it has none.
void make_background_thread();

} // namespace korvel::inline base
