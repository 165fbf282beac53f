#include "agent/clients/assistant_tab_state.h"

#include "agent/clients/registration.h"

namespace korvel::agent {
namespace {

constexpr std::string_view thread_name = "assistant setup";

/// A job that ended without an outcome counts as a failed action.
template <class T>
void collect(Job<Result<T>>& job, std::optional<Result<T>>& outcome) {
    if (const std::optional<Result<Result<T>>> ended = job.poll())
        outcome.emplace(*ended ? **ended : fail(ended->error()));
}

} // namespace

AssistantTabState::AssistantTabState(std::filesystem::path program, WakeUp wake_up)
    : program_(std::move(program)), wake_up_(std::move(wake_up)),
      search_job_(
          thread_name, [folders = claude_client_search_paths()] { return find_claude_cli(folders); }, wake_up_) {}

void AssistantTabState::poll() {
    if (const auto searched = search_job_.poll()) {
        claude_ = searched->value_or(std::nullopt);
        if (claude_)
            registration_job_ = {thread_name, [claude = *claude_] { return check_claude_code_registration(claude); },
                                 wake_up_};
    }
    collect(registration_job_, registration_);
    collect(test_job_, test_result_);
}

void AssistantTabState::set_registered(bool registered) {
    const auto work = [claude = claude_.value(), program = program_, registered]() -> Result<bool> {
        const Status done =
            registered ? register_with_claude_code(claude, program) : unregister_from_claude_code(claude);
        if (!done)
            return fail(done.error());
        return registered;
    };
    registration_.reset();
    registration_job_ = {thread_name, work, wake_up_};
}

void AssistantTabState::start_mcp_test() {
    test_result_.reset();
    test_job_ = {thread_name, [program = program_] { return test_mcp_server(program); }, wake_up_};
}

} // namespace korvel::agent
