#pragma once

#include "app/splice/splice_cache.h"
#include "app/splice/splice_settling.h"
#include "project/driver.h"
#include "project/splice.h"

#include <cstdint>
#include <optional>

/// The wizard's last settling, handed out again for as long as it would come out the same. A settling is a function
/// of the splice it is given (on its step, resolved on its enclosure), of what it reads of the driver
/// (`SettlingDriver`) and of the enclosure's solves, which it reads through their generation and whether one of the
/// splice's is under way; an idle frame that finds all of them as they were shows the copy settled then.
namespace korvel::app {

/// Where the solves that a splice's curves read stand.
struct SpliceSolvesSeen {
    std::uint64_t generation = 0; ///< `acoustics::enclosure_solve_generation`.
    bool boundary_elements = false;
    bool running = false; ///< `acoustics::splice_solve_running` for the splice.

    /// Now, for this splice; asking keeps its solve wanted, as settling it would.
    static SpliceSolvesSeen now(const project::SpliceProject& splice);

    bool operator==(const SpliceSolvesSeen&) const = default;
};

class SettledSplice {
public:
    /// Settles the splice as `settle_splice` does, or gives it the copy settled last when that was given an equal
    /// splice for the same driver's readings with the solves where they stand now.
    SpliceSettling settle(project::SpliceProject& splice, const project::Driver& driver, SpliceCache& cache);

private:
    struct Given {
        project::SpliceProject splice;
        SettlingDriver driver;
        SpliceSolvesSeen solves;
    };

    std::optional<Given> given_;
    project::SpliceProject settled_;
    SpliceSettling settling_;
};

} // namespace korvel::app
