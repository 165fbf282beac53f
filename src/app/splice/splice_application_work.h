#pragma once

#include "app/splice/splice_settling.h"
#include "engine/splice_applications.h"
#include "project/change.h"
#include "project/driver.h"
#include "project/drivers_landing.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace korvel::app {

/// One application of a driver's splice, on a copy of the driver that any thread may work on.
struct SpliceApplicationWork {
    std::size_t driver_index = 0;
    /// The copy, whose measurements receive the spliced responses. Its splice is in line with the enclosure and
    /// settled as the wizard shows it: it holds the far-field window, transition band, predicted level and offset it
    /// is applied with.
    project::Driver driver;
    project::SpliceProject recipe; ///< The driver's splice as taken, to tell whether it was edited since.
    /// Whether and how the driver's splice was applied as taken, and its spliced responses, to tell whether a removal
    /// or another application came since.
    project::SplicedAsGiven given;
    SpliceSettling settling; ///< What settling the copy moved.
    bool with_solve = false; ///< The enclosure's solve was there: the boundary elements radiate the elements.
    std::optional<std::size_t> spliced;
};

/// What applying the recipe did.
struct SpliceApplication {
    std::optional<std::size_t> spliced;              ///< None when refused for an element at another rate.
    bool measurements_changed = false;               ///< Some spliced response was written or emptied.
    project::Change changed = project::Change::None; ///< What landing it reports, which the commit does.
};

/// Why a finished application was not put in place.
enum class SpliceApplicationDropped : std::uint8_t {
    DriverChanged,    ///< The driver is gone, or its measurements are no longer those the work was taken with.
    RecipeChanged,    ///< The splice was edited meanwhile.
    EnclosureChanged, ///< The enclosure that the splice follows was edited meanwhile; the splice itself was not.
    Removed,          ///< The splice was taken back from the measurements meanwhile: the removal holds.
    Failed,           ///< The work ended without a result, which the log tells of.
    Restored,         ///< An undo or a redo put another state of the project in place before it landed.
    Replaced,         ///< Another project was put in place (new, opened, recovered) before it landed.
};

/// What became of an application: what its landing did, or why it was dropped.
using SpliceLanding = std::expected<SpliceApplication, SpliceApplicationDropped>;

/// An application that has finished, handed over for the commit to put in place (`land_splice_application`). It holds
/// its ticket until then, so that nothing reads the curves before its spliced responses are in. Whatever ends it, the
/// commit's landing or a drop, writes what became of it into `landing`, which the one that handed it over keeps: its
/// reply tells what was done, not what was asked.
struct FinishedSpliceApplication {
    SpliceApplicationWork work;
    engine::SpliceApplications::Ticket ticket;
    std::shared_ptr<std::optional<SpliceLanding>> landing = std::make_shared<std::optional<SpliceLanding>>();

    /// Tells the one that handed the work over what became of it, and lets go of the work's ticket.
    void end(SpliceLanding outcome) {
        *landing = std::move(outcome);
        ticket = nullptr;
    }
};

} // namespace korvel::app
