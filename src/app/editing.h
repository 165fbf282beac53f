#pragma once

#include "app/analysis_settings.h"
#include "app/splice/splice_application_work.h"
#include "base/clock.h"
#include "engine/analysis/found_ranges.h"
#include "project/change.h"
#include "project/measurement.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// What the windows report of their edits in a frame. "app/commit.h" turns the edits into curves and undo steps.
namespace korvel::app {

/// How long after the last keystroke a typed edit is committed.
inline constexpr Duration edit_settling_time = std::chrono::milliseconds(600);

/// A measurement's harmonic analysis that a window computed, for the commit to write into the driver with this uid.
struct AnalysedHarmonics {
    std::uint64_t driver_uid = 0;
    project::OffAxisMeasurement measurement;
};

/// What put another project in place than the one that work handed over to the commit was computed for.
enum class ProjectDisplaced : std::uint8_t {
    Restored, ///< An undo or a redo.
    Replaced, ///< A project new, opened or recovered.
};

/// What the windows report in a frame, and what they have been shown.
struct Editing {
    bool edit_reported = false; ///< The project was edited; `need_update` implies this.
    /// What the windows' edits changed in this frame; the commit raises the recompute that it asks for.
    project::Change changed = project::Change::None;
    bool pointer_busy = false;    ///< Something is being dragged, in any window.
    bool text_editing = false;    ///< Something is being typed, in any window.
    bool files_delivered = false; ///< A file dialog's answer or a reading landed in this frame.
    bool global_phase_failure_notified = false;
    std::uint64_t drawn_revision = 0;               ///< Of the curves, when this frame began.
    std::optional<Instant> background_status_since; ///< When the present stretch of background work began.
    std::vector<std::string> unresampled_told;      ///< The measurements left unresampled that the user was warned of.
    /// The turntable scan that stored a measurement since the last undo step: that step joins the scan's step before.
    std::optional<std::uint64_t> scan_step;
    /// The analyses that the windows handed back in this frame; the commit lands them (`land_harmonics`).
    std::vector<AnalysedHarmonics> analysed_harmonics;
    /// The splice applications that the wizards and the assistant handed over in this frame; the commit lands them
    /// (`land_splice_application`).
    std::vector<FinishedSpliceApplication> finished_splices;
    /// What the spectrogram's latest result found for its automatic settings, handed over in this frame; the commit
    /// writes it into the analysis settings, the undo history's present state and the last save.
    std::optional<engine::FoundRanges> found_spectrogram_ranges;

    /// Whether a window or a tool reported an edit that no commit has taken yet.
    bool edit_in_frame() const { return edit_reported || project::has_any(changed, project::edited_parts); }

    /// Whether an edit handed over in this frame waits for the commit to land it.
    bool landings_waiting() const { return !analysed_harmonics.empty() || !finished_splices.empty(); }

    /// Drops the analyses, applications and ranges handed over for the commit, and the Auto EQ runs asked for: each
    /// was computed or asked for the project as it stood, which an undo's restore or a project put in place replaces.
    /// Each application is told why.
    void drop_landings(ProjectDisplaced by) {
        analysed_harmonics.clear();
        changed.take_auto_eq_asks();
        const SpliceApplicationDropped why =
            by == ProjectDisplaced::Restored ? SpliceApplicationDropped::Restored : SpliceApplicationDropped::Replaced;
        for (FinishedSpliceApplication& finished : std::exchange(finished_splices, {}))
            finished.end(std::unexpected(why));
        found_spectrogram_ranges.reset();
    }
};

/// Runs work once the edits made so far are computed and committed, as `when_computed` ("app/commit.h") does.
using WhenComputed = std::function<void(std::function<void()>)>;

/// How far the latest edits have come on their way to an undo step and a save.
struct EditState {
    bool snapshot_pending = false;       ///< An edit came while the application was busy, and awaits its commit.
    bool suppress_modified_once = false; ///< The next commit is that of a load, which modifies nothing.
    /// The next commit of an edit is that of a project put in place or restored, which keeps the drivers' gains and
    /// delays as they came.
    bool drivers_as_they_came = false;
    bool project_dirty = false; ///< There are changes to save.
    /// The analysis windows' views as the last frame left them: a change of them is no undo step, but one to save.
    std::optional<AnalysisSettings> views_seen;
    std::optional<Instant> last_edit_time; ///< When the last edit came while a text field was being edited.
    /// What waits for the edits to be computed and committed, in the order asked: see `when_computed`.
    std::vector<std::function<void()>> waiting_for_commit;
};

} // namespace korvel::app
