#include "base/thread.h"

#include "base/contract.h"
#include "base/log.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace korvel::inline base {
namespace {

thread_local std::uint8_t niceness_level = 0;

} // namespace

Result<std::jthread> start_thread(std::string_view name, std::move_only_function<void()> body) {
    try {
        return std::jthread([name = std::string(name), body = std::move(body)]() mutable {
            set_thread_name(name);
            static_cast<void>(run_guarded(name, body));
        });
    } catch (const std::system_error& error) {
        return fail(os_error_text(error.code().value()));
    }
}

Status run_guarded(std::string_view name, FunctionRef<void()> body) {
    try {
        body();
        return {};
    } catch (const ContractViolation& error) {
        log::error("[{}] internal error at {}:{}: {}", name, error.where().file_name(), error.where().line(),
                   error.what());
        return fail(error.what());
    } catch (const std::exception& error) {
        log::error("[{}] internal error: {}", name, error.what());
        return fail(error.what());
    }
}

void set_thread_name(std::string_view name) {
    constexpr std::size_t longest = 15;
    constexpr std::string_view prefix = "korvel-";
    if (name.size() > longest && name.starts_with(prefix))
        name.remove_prefix(prefix.size());
    pthread_setname_np(pthread_self(), std::string(name.substr(0, longest)).c_str());
}

void raise_thread_niceness(std::uint8_t level) {
    if (level <= niceness_level)
        return;
    niceness_level = level;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), level == 2 ? 15 : 10);
}

void make_background_thread() {
    raise_thread_niceness(1);
}

} // namespace korvel::inline base
