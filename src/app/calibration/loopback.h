#pragma once

#include "app/parts.h"
#include "capture/capture_engine.h"
#include "project/calibration.h"
#include "project/change.h"
#include "project/settings/calibration_libraries.h"

/// Measuring the sound card's own response, through a cable from one of its outputs to one of its inputs.
namespace korvel::app {

inline constexpr double loopback_sweep_seconds = 5.0;

/// The measurement, whose `engine.result` waits until it is saved or discarded.
struct LoopbackCalibration {
    capture::CaptureEngine engine; ///< Its `output_channel` is the loop's.
    std::size_t input_channel = 0;
    std::string name; ///< As typed so far.
};

/// Starts the sweep on the chosen channels; the microphone's input stays as it is. The error has been shown to the
/// user already; the one returned is in English, for the assistant.
Status start_soundcard_calibration(LoopbackCalibration& loopback, capture::AudioManager& audio, view::Toasts& toasts);

/// Follows the sweep; `begin_frame` calls it, so that it ends whichever windows are open.
void poll_soundcard_calibration(LoopbackCalibration& loopback, capture::AudioManager& audio, view::Toasts& toasts);

/// Whether a measurement waits, and this name, trimmed, is neither empty nor taken.
bool can_save_soundcard_calibration(const LoopbackCalibration& loopback, const project::CalibrationLibraries& libraries,
                                    std::string_view name);

/// What saving the waiting measurement gave: the library's new entry, valid until the library changes, and the change
/// to report, from which the curves are computed again. Nothing of either when it could not be saved.
struct SavedSoundcardCalibration {
    const project::SoundcardCalibration* calibration = nullptr;
    project::Change changed = project::Change::None;
};

/// Moves the waiting measurement into the library, if it can be saved.
[[nodiscard]] SavedSoundcardCalibration save_soundcard_calibration(LoopbackCalibration& loopback,
                                                                   project::CalibrationLibraries& libraries,
                                                                   std::string_view name);

/// Drops the waiting measurement and the typed name.
void discard_soundcard_calibration(LoopbackCalibration& loopback);

} // namespace korvel::app
