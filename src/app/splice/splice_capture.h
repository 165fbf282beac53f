#pragma once

#include "app/parts.h"
#include "project/driver.h"

#include <cstddef>
#include <cstdint>

/// The near-field captures of the splicing wizard: each measures one element with the splice's sweep, in the wizard's
/// own capture engine, and is handed to that element when it lands.
namespace korvel::app {

struct SpliceWindow;

/// What the wizard's captures work with: the drivers whose rates they must meet, the audio set-up and devices, and the
/// toasts that tell how they went.
struct SpliceCapturing {
    const project::Project& project;
    const project::AudioSettings& audio_settings;
    capture::AudioManager& audio;
    view::Toasts& toasts;
};

/// Starts measuring an element of the window's driver with the sweep and output of the splice shown; nothing while the
/// window measures already.
void start_element_capture(const SpliceCapturing& capturing, SpliceWindow& window, const project::SpliceProject& splice,
                           std::uint32_t element_id);

/// Follows the window's capture, and stores a landed one in the element of the splice shown that asked for it, unless
/// its rate is not the splice's. Tells whether the splice changed.
bool poll_element_capture(const SpliceCapturing& capturing, SpliceWindow& window, project::SpliceProject& splice);

/// Asks for a measurement file and imports it into the element, as one edit of the splice, with a notice of how it
/// went, reported to `editing`; nothing when the dialog is cancelled or the element has gone meanwhile.
void import_element_file(project::Project& project, Editing& editing, platform::FileDialogs& dialogs,
                         view::Toasts& toasts, std::size_t driver_index, std::uint32_t element_id);

/// Opens the window's SPL calibration panel, set up as the present calibration of the splice shown was made.
void open_splice_spl_panel(const project::SpliceProject& splice, SpliceWindow& window);

/// Makes the panel's reading the SPL calibration of the splice shown, read through the driver's microphone
/// calibration; tells whether there was one to take.
bool apply_splice_spl_panel(const project::Driver& driver, view::Toasts& toasts, SpliceWindow& window,
                            project::SpliceProject& splice);

} // namespace korvel::app
