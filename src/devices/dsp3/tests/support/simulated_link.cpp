#include "devices/dsp3/tests/support/simulated_link.h"

#include "tests/support/threads.h"

#include <thread>

namespace korvel::devices::dsp3 {

LinkTiming fast_link_timing() {
    using std::chrono::milliseconds;
    return {.scan_period = milliseconds(10),
            .poll_period = milliseconds(5),
            .drain_period = milliseconds(2),
            .retry_delay = milliseconds(300),
            .save_hold = milliseconds(200),
            .noise_step = milliseconds(20),
            .idle_wait = milliseconds(20),
            .longest_wait = milliseconds(10)};
}

SimulatedLink::SimulatedLink(LinkTiming timing) {
    auto owned = std::make_unique<SimulatedBus>();
    bus = owned.get();
    link = Dsp3Link::start(std::move(owned), timing);
}

SimulatedLink::~SimulatedLink() {
    if (link)
        link->shutdown(std::chrono::seconds(10));
}

std::string SimulatedLink::plug(Dsp3Model model, std::string serial, std::string path) {
    return bus->plug(simulated_module(model, std::move(serial), std::move(path)));
}

void SimulatedLink::activate() {
    link->set_activity(true, true, true);
}

bool SimulatedLink::wait_for(const std::function<bool()>& done) {
    // As long as a worker may take on a busy machine, and under the thread sanitizer: only a stuck one runs it out.
    const testing_support::WaitLimit limit(std::chrono::seconds(60));
    while (!done()) {
        if (limit.passed())
            return false;
        for (Dsp3Event& event : link->poll_events())
            events.push_back(std::move(event));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

JobOutcome SimulatedLink::run(const std::string& path, Dsp3Job job) {
    auto id = link->submit(path, std::move(job));
    if (!id)
        return std::unexpected(id.error());
    std::optional<JobOutcome> outcome;
    const std::size_t seen = events.size();
    wait_for([&] {
        for (std::size_t i = seen; i < events.size(); ++i)
            if (auto* done = std::get_if<event::JobDone>(&events[i]); done && done->id == *id && !outcome) {
                outcome = std::move(done->outcome);
                return true;
            }
        return false;
    });
    if (!outcome)
        return std::unexpected(LinkError{LinkErrorKind::Other, "the job did not end"});
    return std::move(*outcome);
}

} // namespace korvel::devices::dsp3
