#pragma once

#include "app/splice/splice_edits.h"
#include "base/job.h"
#include "engine/splice_applications.h"
#include "project/driver.h"

#include <cstddef>
#include <expected>
#include <optional>

/// Applying a driver's splice away from the interface's thread: the work is taken from the driver as a copy, computed
/// on a thread of its own, and put back in one move, so that no frame waits for the 131,072-point transforms of every
/// polar measurement.
namespace korvel::app {

/// One application of a driver's splice, on a copy of the driver that any thread may work on.
struct SpliceApplicationWork {
    std::size_t driver_index = 0;
    project::Driver driver;        ///< The copy, whose measurements receive the spliced responses.
    project::SpliceProject recipe; ///< The splice as taken, to tell whether it was edited since.
    bool with_solve = false;       ///< The enclosure's solve was there: the boundary elements radiate the elements.
    std::optional<std::size_t> spliced;
};

/// Takes the driver's splice, brought in line with its enclosure, and a copy of the driver to apply it to, with the
/// enclosure's solve when it is there now, else with the edge model; nothing without a splice, or with one that
/// `check_splice_applicable` refuses.
std::optional<SpliceApplicationWork> take_splice_application(project::Project& project, std::size_t driver_index);

/// Applies the splice to the copy's measurements. It waits for a solve that is under way: off the interface's thread
/// then.
void run_splice_application(SpliceApplicationWork& work, const StopToken* stop = nullptr);

/// Why a finished application was not put in place.
enum class SpliceApplicationDropped : std::uint8_t {
    DriverChanged, ///< The driver is gone, or its measurements are no longer those the work was taken with.
    RecipeChanged, ///< The splice was edited meanwhile.
    Failed,        ///< The work ended without a result, which the log tells of.
};

/// Puts the spliced responses and `finalized` in place on the driver the work was taken from, and records how the
/// recipe was applied when it spliced something; the measurements are marked changed when a spliced response was
/// written or emptied; the change it returns, reported, makes the whole one undo step. It is none when nothing of the
/// driver changed, as after an application that spliced nothing.
[[nodiscard]] std::expected<SpliceApplication, SpliceApplicationDropped>
land_splice_application(const MeasurementChange& change, SpliceApplicationWork work);

/// The text for an application that was dropped.
std::string splice_application_dropped_text(SpliceApplicationDropped reason);

/// An application running on the thread "korvel-splice-apply"; destroying it stops the work and drops it. From its
/// start until it lands or is dropped it holds a ticket of `under_way`, which every read and export waits for.
class SpliceApplicationJob {
public:
    /// Starts applying the driver's splice; false, with nothing started, when it has none or it cannot be applied.
    /// `wake_up` asks for a frame once the work has finished.
    bool start(project::Project& project, engine::SpliceApplications& under_way, const WakeUp& wake_up,
               std::size_t driver_index);

    bool running() const { return job_.active(); }

    /// Stops the work; nothing of it lands.
    void cancel() {
        job_.abandon();
        ticket_.reset();
    }

    /// Nothing while the work runs or when there is none; once it has finished, what landing it did.
    std::optional<std::expected<SpliceApplication, SpliceApplicationDropped>> land(const MeasurementChange& change);

private:
    Job<SpliceApplicationWork> job_;
    engine::SpliceApplications::Ticket ticket_;
};

} // namespace korvel::app
