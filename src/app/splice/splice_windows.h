#pragma once

#include "app/calibration/spl_panel.h"
#include "app/driver_companion.h"
#include "app/splice/first_reflection_finding.h"
#include "app/splice/settled_splice.h"
#include "app/splice/splice_application.h"
#include "app/splice/splice_cache.h"
#include "app/splice/splice_settling.h"
#include "base/clock.h"
#include "base/language.h"
#include "capture/capture_engine.h"
#include "project/driver.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// The splicing wizards that are open, one window per driver, and what each keeps while it is open. None of it is
/// saved: the splice itself lives in its driver's record.
namespace korvel::project {
struct Project;
}

namespace korvel::app {

/// What one wizard shows and remembers besides the splice record.
struct SpliceWindowState {
    /// The driver's splice as the wizard shows and edits it in this frame: a copy, settled (`settle_splice`). Only the
    /// user's edits reach the project, through `store_nearfield_splice`, and take this copy with them.
    project::SpliceProject splice;
    SpliceSettling settling; ///< What settling the copy found in this frame.
    /// The step shown, which the step bar moves without an edit: it goes into the project with the next edit. A step
    /// that the project's splice takes meanwhile (by undo, redo or an edit elsewhere) is followed.
    project::SpliceWizardStep step = project::SpliceWizardStep::ElementCapture;
    std::optional<project::SpliceWizardStep> stored_step; ///< The project's, when last seen.

    std::optional<std::uint32_t> selected_element;
    std::optional<std::uint32_t> capture_window_element; ///< Whose capture-window panel is open.
    std::optional<Instant> capture_window_edited;        ///< When that panel was opened or last edited.

    std::optional<std::string> enclosure_name; ///< Of the driver's own enclosure, when it has one.

    std::optional<double> sync_lowpass_hz;
    bool group_by_category = false;
    std::optional<Instant> far_field_window_edited;
    bool window_prediction = false;
    bool unwrapped_phase = false;
    SpliceApplicationJob application;
    /// The search for the far field's first reflection, made again when what it reads changes.
    FirstReflectionSearch first_reflection;

    SpliceCache cache;
    SettledSplice settled; ///< The last settling of `splice`, shown again while nothing it reads has changed.
};

/// What the last capture stored without a timing reference says of its arrival, with the capture it belongs to.
struct CaptureTiming {
    std::uint32_t element_id = 0;
    std::uint64_t capture_serial = 0; ///< The element's `raw_ir` as it was stored.
    Phrase text;

    /// Whether the element still holds that capture: the line follows undo and redo.
    bool belongs_to(const project::NearFieldElement& element) const {
        return element.id == element_id && element.raw_ir.serial() == capture_serial;
    }
};

/// One open wizard: the driver it works on, its element captures and its state.
struct SpliceWindow {
    std::size_t driver_index = 0;
    std::uint32_t driver_id = 0; ///< With `driver_uid`, tells the driver apart from one that took its place.
    std::uint64_t driver_uid = 0;
    bool open = true;

    capture::CaptureEngine capture;
    std::optional<std::uint32_t> capturing_element; ///< The element whose capture runs and waits to be handed over.
    /// Where the last capture stored without a timing reference arrived, and how far that may be off.
    std::optional<CaptureTiming> last_capture_timing;
    SplPanel spl_panel;

    SpliceWindowState state;
};

/// The open wizards. They follow their drivers when the list is reordered, shortened or restored by undo, and close
/// with the driver they work on.
class SpliceWindows : public DriverCompanion {
public:
    using DriverCompanion::DriverCompanion;

    /// The wizard of that driver, or nothing.
    SpliceWindow* find(std::size_t driver_index);
    const SpliceWindow* find(std::size_t driver_index) const;

    /// Opens a wizard for the driver, unless one is open; returns it.
    SpliceWindow& open(const project::Driver& driver, std::size_t driver_index);

    /// Points each wizard at its driver again after the list was replaced, as undo and redo do: at the same position
    /// if the driver is still there, else at its only match. A wizard whose driver is gone closes.
    void follow_drivers(std::span<const project::Driver> drivers);

    /// Ends the captures of closed wizards and forgets them.
    void drop_closed();

    std::span<const std::unique_ptr<SpliceWindow>> all() const { return windows_; }

    void stop_driver_measurement(std::size_t index) override;
    void driver_removed(std::size_t index) override;
    void drivers_swapped(std::size_t first, std::size_t second) override;
    void project_replaced() override;

private:
    std::vector<std::unique_ptr<SpliceWindow>> windows_;
};

/// Ends what a wizard has under way, as when the user closes it: its capture and its level meter.
void close_splice_window(SpliceWindow& window);

/// Opens the driver's wizard, or finds it open; the caller brings its window to the front.
SpliceWindow& open_splice_window(SpliceWindows& windows, const project::Project& project, std::size_t driver_index);

/// Makes the window's copy the splice it shows in this frame: its driver's, or a new one with the defaults, on the
/// wizard's step and resolved on the enclosure as it is now. The project is left as it is.
project::SpliceProject& take_shown_splice(SpliceWindow& window, const project::Project& project);

/// Settles the window's copy for its driver, once the frame's captures are in it, and keeps what that found.
void settle_shown_splice(SpliceWindow& window, const project::Project& project);

/// Whether the driver's wizard is open, which the assistant's edits of the same splice wait for.
bool splice_window_open(const SpliceWindows& windows, std::size_t driver_index);

} // namespace korvel::app
