#pragma once

#include "base/result.h"

#include <atomic>
#include <functional>
#include <memory>

// Cooperative cancellation. The owner of a computation raises its token; the computation polls it and gives up.

namespace korvel::inline base {

/// The failure of a computation that found its token raised. Callers compare it as a whole.
inline constexpr std::string_view cancelled_text = "cancelled";

/// A one-way flag, shared by its copies.
class StopToken {
public:
    void raise() const { raised_->store(true, std::memory_order_relaxed); }
    bool is_raised() const { return raised_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> raised_ = std::make_shared<std::atomic<bool>>(false);
};

/// Makes a token the calling thread's current one for a scope. Scopes nest, and only the innermost counts.
class StopScope {
public:
    explicit StopScope(StopToken token);
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;
    ~StopScope();

private:
    StopToken token_;
    const StopToken* outer_;
};

/// Runs the call with the token as this thread's current one.
template <class Call>
decltype(auto) with_stop_token(const StopToken& token, Call&& call) {
    const StopScope scope(token);
    return std::forward<Call>(call)();
}

/// The calling thread's current token. Pool workers have none: take it before a parallel loop.
std::optional<StopToken> current_stop_token();

/// Whether the calling thread has a current token, and it is raised.
bool stop_requested();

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
