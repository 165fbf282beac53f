#include "base/tests/support/test_clocks.h"

#include <algorithm>

namespace korvel::inline base {

LockstepClock::Runner::Runner(const LockstepClock& clock) : clock_(clock) {
    const auto lock = clock_.lock();
    clock_.runners_.push_back(this);
}

LockstepClock::Runner::~Runner() {
    const auto lock = clock_.lock();
    std::erase(clock_.runners_, this);
    // One runner fewer may be all that held the others back.
    clock_.step();
}

bool LockstepClock::Runner::wait_until(Instant until, const std::function<bool()>& ready, std::stop_token stop) {
    const std::stop_callback on_stop(stop, [&] {
        const auto lock = clock_.lock();
        clock_.changed();
    });
    auto lock = clock_.lock();
    waiting_ = true;
    until_ = until;
    ready_ = &ready;
    stop_ = &stop;
    while (!clock_.holds(*this)) {
        clock_.step();
        if (!clock_.holds(*this))
            clock_.woken_.wait(lock);
    }
    waiting_ = false;
    ready_ = nullptr;
    stop_ = nullptr;
    return ready();
}

bool LockstepClock::holds(const Runner& runner) const {
    return !runner.waiting_ || now() >= runner.until_ || (*runner.ready_)() || runner.stop_->stop_requested();
}

void LockstepClock::step() const {
    if (runners_.empty() || std::ranges::any_of(runners_, [&](const Runner* runner) { return holds(*runner); }))
        return;
    const auto earliest = std::ranges::min(runners_, {}, [](const Runner* runner) { return runner->until_; });
    ticks_ = earliest->until_.time_since_epoch().count();
    woken_.notify_all();
}

} // namespace korvel::inline base
