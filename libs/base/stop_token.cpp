#include "base/stop_token.h"

#include <utility>

namespace korvel::inline base {
namespace {

thread_local const StopToken* current_token = nullptr;

} // namespace

StopScope::StopScope(StopToken token) : token_(std::move(token)), outer_(std::exchange(current_token, &token_)) {}

StopScope::~StopScope() {
    current_token = outer_;
}

std::optional<StopToken> current_stop_token() {
    return current_token ? std::optional(*current_token) : std::nullopt;
}

bool stop_requested() {
    return current_token && current_token->is_raised();
}

} // namespace korvel::inline base
