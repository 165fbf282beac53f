#pragma once

#include "base/result.h"

#include <atomic>
#include <memory>
#include <optional>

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

} // namespace korvel::inline base
