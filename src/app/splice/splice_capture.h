#pragma once

#include "app/parts.h"

#include <cstddef>
#include <cstdint>

/// The near-field captures of the splicing wizard: each measures one element with the splice's sweep, in the wizard's
/// own capture engine, and is handed to that element when it lands.
namespace korvel::app {

struct SpliceWindow;

/// What the wizard's captures work with: the drivers they are stored in, the audio set-up and devices, and the toasts
/// that tell how they went.
struct SpliceCapturing {
    project::Project& project;
    const project::AudioSettings& audio_settings;
    capture::AudioManager& audio;
    view::Toasts& toasts;
};

/// Starts measuring an element of the window's driver with the splice's sweep and output; nothing while the window
/// measures already.
void start_element_capture(const SpliceCapturing& capturing, SpliceWindow& window, std::uint32_t element_id);

/// Follows the window's capture, and stores a landed one in the element that asked for it, unless its rate is not the
/// splice's. Tells whether the splice changed.
bool poll_element_capture(const SpliceCapturing& capturing, SpliceWindow& window);

/// Asks for a measurement file and imports it into the element, as one edit of the splice, with a notice of how it
/// went, reported to `editing`; nothing when the dialog is cancelled or the element has gone meanwhile.
void import_element_file(project::Project& project, Editing& editing, platform::FileDialogs& dialogs,
                         view::Toasts& toasts, std::size_t driver_index, std::uint32_t element_id);

/// Opens the window's SPL calibration panel, set up as the splice's present calibration was made.
void open_splice_spl_panel(const project::Project& project, SpliceWindow& window);

/// Makes the panel's reading the splice's SPL calibration, in place; tells whether there was one to take.
bool apply_splice_spl_panel(project::Project& project, view::Toasts& toasts, SpliceWindow& window);

} // namespace korvel::app
