#pragma once

#include "base/result.h"
#include "base/stop_token.h"

#include <functional>
#include <memory>
#include <optional>

namespace korvel::inline base {

/// `run_abandonable` for a call without a result.
Status run_abandonable_action(std::move_only_function<void()> action);

/// Runs a call that cannot stop itself on a background thread of its own, and fails with "cancelled" within 4 ms of the
/// current token being raised, leaving the call to finish alone. So the call must own all it uses. Without a token, or
/// on a pool worker, it runs right here. Its exception is thrown again on this thread.
template <class Call>
Result<std::invoke_result_t<Call&>> run_abandonable(Call call) {
    const auto outcome = std::make_shared<std::optional<std::invoke_result_t<Call&>>>();
    const Status ran =
        run_abandonable_action([outcome, call = std::move(call)]() mutable { outcome->emplace(call()); });
    if (!ran)
        return fail(ran.error());
    return Result<std::invoke_result_t<Call&>>(std::in_place, std::move(**outcome));
}

} // namespace korvel::inline base
