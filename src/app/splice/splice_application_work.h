#pragma once

#include "app/splice/splice_settling.h"
#include "engine/splice_applications.h"
#include "project/driver.h"

#include <cstddef>
#include <optional>

namespace korvel::app {

/// One application of a driver's splice, on a copy of the driver that any thread may work on.
struct SpliceApplicationWork {
    std::size_t driver_index = 0;
    /// The copy, whose measurements receive the spliced responses. Its splice is in line with the enclosure and
    /// settled as the wizard shows it: it holds the far-field window, transition band, predicted level and offset it
    /// is applied with.
    project::Driver driver;
    project::SpliceProject recipe; ///< The driver's splice as taken, to tell whether it was edited since.
    SpliceSettling settling;       ///< What settling the copy moved.
    bool with_solve = false;       ///< The enclosure's solve was there: the boundary elements radiate the elements.
    std::optional<std::size_t> spliced;
};

/// An application that has finished, handed over for the commit to put in place (`land_splice_application`). It holds
/// its ticket until then, so that nothing reads the curves before its spliced responses are in.
struct FinishedSpliceApplication {
    SpliceApplicationWork work;
    engine::SpliceApplications::Ticket ticket;
};

} // namespace korvel::app
