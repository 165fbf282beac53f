#pragma once

#include "devices/dsp3/link.h"
#include "dsp3/tests/support/simulated_module.h"

#include <algorithm>
#include <functional>

namespace korvel::devices::dsp3 {

/// The worker's periods made short for tests; the settings-save hold stays long enough to tell apart.
LinkTiming fast_link_timing();

/// A link whose worker serves a bus of simulated modules.
struct SimulatedLink {
    explicit SimulatedLink(LinkTiming timing = fast_link_timing());
    /// Shuts the worker down and waits for it.
    ~SimulatedLink();

    SimulatedBus* bus = nullptr; ///< Owned by the worker, which outlives the test only after a timed-out shutdown.
    std::unique_ptr<Dsp3Link> link;
    std::vector<Dsp3Event> events; ///< Every event received so far.

    /// Plugs a module of the model in.
    std::string plug(Dsp3Model model, std::string serial, std::string path);
    /// Starts serving: active, polling and scanning.
    void activate();
    /// Takes events until `done` holds; false after a real minute (longer under the thread sanitizer).
    bool wait_for(const std::function<bool()>& done);
    /// Posts a job and waits for its end; the outcome of its `JobDone`.
    JobOutcome run(const std::string& path, Dsp3Job job);
    /// How many received events are of the type.
    template <class E>
    std::size_t count() const {
        return static_cast<std::size_t>(
            std::ranges::count_if(events, [](const Dsp3Event& e) { return std::holds_alternative<E>(e); }));
    }
};

} // namespace korvel::devices::dsp3
