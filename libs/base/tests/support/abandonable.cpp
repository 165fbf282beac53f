#include "base/tests/support/abandonable.h"

#include "base/parallel.h"
#include "base/thread.h"

#include <pthread.h>

#include <future>

namespace korvel::inline base {
namespace {

constexpr auto poll_interval = std::chrono::milliseconds(4);
constexpr std::size_t call_stack_bytes = 16 * 1024 * 1024;

/// Everything that the thread of an abandonable call owns.
struct AbandonableCall {
    std::move_only_function<void()> action;
    StopToken token;
    std::uint8_t niceness;
    std::promise<void> done;
};

void* run_call(void* owned) {
    const std::unique_ptr<AbandonableCall> call(static_cast<AbandonableCall*>(owned));
    set_thread_name("abandonable");
    raise_thread_niceness(call->niceness);
    try {
        with_stop_token(call->token, call->action);
        call->done.set_value();
    } catch (...) {
        call->done.set_exception(std::current_exception());
    }
    return nullptr;
}

Status start_call_thread(std::unique_ptr<AbandonableCall> call) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, call_stack_bytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, run_call, call.get());
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return fail("starting a thread: {}", os_error_text(error));
    static_cast<void>(call.release());
    return {};
}

} // namespace

Status run_abandonable_action(std::move_only_function<void()> action) {
    if (stop_requested())
        return fail(cancelled_text);
    const std::optional<StopToken> token = current_stop_token();
    if (!token || is_pool_worker()) {
        action();
        return {};
    }

    auto call = std::make_unique<AbandonableCall>(std::move(action), *token,
                                                  std::max<std::uint8_t>(thread_niceness_level(), 1));
    std::future<void> done = call->done.get_future();
    if (const Status started = start_call_thread(std::move(call)); !started)
        return started;
    while (done.wait_for(poll_interval) != std::future_status::ready)
        if (stop_requested())
            return fail(cancelled_text);
    try {
        done.get();
    } catch (const std::future_error&) {
        return fail("an abandonable call's thread ended without a result");
    }
    return {};
}

} // namespace korvel::inline base
