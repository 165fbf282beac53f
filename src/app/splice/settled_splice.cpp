#include "app/splice/settled_splice.h"

#include "acoustics/solve/solve_store.h"
#include "acoustics/splice/splice_solves.h"

namespace korvel::app {

SpliceSolvesSeen SpliceSolvesSeen::now(const project::SpliceProject& splice) {
    return {.generation = acoustics::enclosure_solve_generation,
            .boundary_elements = acoustics::boundary_elements_enabled,
            .running = acoustics::splice_solve_running(splice, splice.geometry)};
}

SpliceSettling SettledSplice::settle(project::SpliceProject& splice, const project::Driver& driver,
                                     SpliceCache& cache) {
    // What the settling reads is taken before it runs: a solve that lands meanwhile is seen by the next frame.
    const SettlingDriver read = SettlingDriver::of(driver);
    const SpliceSolvesSeen solves = SpliceSolvesSeen::now(splice);
    if (given_ && given_->solves == solves && given_->driver == read && given_->splice == splice) {
        splice = settled_;
        return settling_;
    }
    given_ = Given{.splice = splice, .driver = read, .solves = solves};
    settling_ = settle_splice(splice, read, cache);
    settled_ = splice;
    return settling_;
}

} // namespace korvel::app
