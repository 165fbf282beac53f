#pragma once

#include "app/editing.h"
#include "app/measurements/ir_session.h"
#include "app/parts.h"
#include "app/state/window_state.h"
#include "base/clock.h"
#include "base/job.h"

namespace korvel::app {

/// What the impulse-response windows and their measurements read and change.
struct IrWindowContext {
    project::Project& project;
    project::Settings& settings;
    WindowState& windows;
    IrSessions& sessions;
    Editing& editing;
    engine::Engine& engine;
    view::Toasts& toasts;
    RotationTableState& rotation_table;
    capture::AudioManager& audio;
    FileReading& reading;
    platform::FileDialogs& file_dialogs;
    GraphView& graphs;
    FrameRequests& frames;
    const Clock& clock;
    const WakeUp& wake_up;
    WhenComputed when_computed; ///< For what waits for the edits to be computed, such as an export.
};

/// One driver as its impulse-response window works on it. Make one where it is needed: undo replaces the drivers.
struct IrWindow {
    /// The driver must exist.
    IrWindow(const IrWindowContext& parts, std::size_t driver_index);

    IrWindowContext context;
    std::size_t index;
    project::Driver& driver;
    DriverIRWindow& record;
    IrSession& session;

    bool room_calibration_mode() const;

    /// Whether off-axis angles are offered and listed.
    bool shows_polar() const { return session.polar_mode && !room_calibration_mode(); }

    /// The direction chosen for the next capture or import.
    AnglePair chosen_angles() const;

    /// "Driver 2", or "Measurement 2" in a room.
    std::string default_name() const;

    /// The title of the window.
    std::string title() const;
};

/// Opens the window with the driver's name and sweep, or with the default sweep if it has none of its own yet.
/// An open window stays as it is.
void open_driver_ir_window(const IrWindowContext& context, std::size_t driver_index);

/// Sets up the session of a window that stays open while its session starts afresh, as the window's opening does.
void settle_open_session(const IrWindow& window);

/// Closes it, and ends its capture and its questions.
void close_driver_ir_window(const IrWindow& window);

/// Names the driver after the window's name field; a blank field takes its name away.
void apply_ir_name(const IrWindow& window);

/// Puts the chosen direction back on axis, unless another may be chosen or is being measured.
void settle_chosen_angles(const IrWindow& window);

} // namespace korvel::app
