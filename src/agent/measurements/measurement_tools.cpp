#include "agent/measurements/measurement_tools.h"

#include "app/measurements/import_checks.h"
#include "base/format.h"

namespace korvel::agent {
namespace {

constexpr Field driver_field{"driver", kind::any, "The driver: its number from 1, or its name", Presence::Required};

constexpr Field frd_fields[] = {
    {"sample_rate_hz", kind::number,
     "Sample rate of the impulse response made from the FRD, Hz (8000 to 384000; default: the driver's, else 96000). Must be the driver's when it has other measurements"},
    {"delay_ms", kind::number,
     "Delay put before the peak, ms (0 to 100, default 5): room for the pre-ringing of a linear-phase response"},
    {"minimum_phase", kind::boolean,
     "Make the response minimum phase (default false); its timing is then rebuilt from the enclosure"},
    {"low_extrapolation", kind::string, "Below the file's lowest frequency: \"roll_off\" (default) or \"constant\""},
    {"high_extrapolation", kind::string, "Above the file's highest frequency: \"constant\" (default) or \"roll_off\""},
    {"timing_removed", kind::boolean,
     "The files were exported without their time of flight (delay removed): Korvel rebuilds it from the enclosure geometry (default: the driver's current choice)"},
};
constexpr Record frd_record{"FrdParams", frd_fields};

constexpr Field harmonic_window_fields[] = {
    {"manual", kind::boolean,
     "true: the window below, the same for every harmonic; false: automatic (a gate on each harmonic's noise floor)"},
    {"start_ms", kind::number, "Start, ms from each harmonic's peak (-100 to 1000); sets manual"},
    {"stop_ms", kind::number, "Stop, ms from each harmonic's peak (-100 to 1000); sets manual"},
    {"adaptive", kind::boolean, "Adaptive window, keeping the low frequencies"},
};
constexpr Record harmonic_window_record{"HarmonicWindowParams", harmonic_window_fields};

} // namespace

std::vector<ToolOf<MeasurementToolsSlice>> measurement_tools() {
    static const std::string import_text = sformat(
        "Import measurement files (impulse responses, or FRD magnitude and phase) into a driver, as the Import button of Korvel's IR Management window does, several at once, without its dialogs: each file's angle comes from its name (or angle for a single file). A measurement already at that angle is replaced. Files at another sample rate than the driver's other measurements, with invalid samples or a peak later than 200 ms are refused; low-level ones per keep_low_level. In Room Calibration, a position too short for the room analysis is refused: {} The answer lists what was imported, refused and why, and the driver's measurements",
        app::least_length_note(app::lowest_read_hz(app::ResponseUse::RoomPosition)).en);
    return {
        {.name = "import_measurements",
         .title = "Import measurements",
         .hints = Hints::Destructive,
         .gate = Gate::AllowChanges,
         .description = import_text,
         .fields =
             {{"driver", kind::any,
               "The driver (or measurement position, in Room Calibration): its number from 1, or its name",
               Presence::Required},
              {"files", kind::array_of(kind::string),
               "Absolute paths of the files: WAV, TXT (impulse response or FRD), FRD, TMD, CLIO, Klippel NFS exports (VACS text). Each file's angle comes from its name, as in Korvel (VituixCAD conventions: name_H30.wav, name_V-15.frd, name 0V30H.txt, name@20.txt; no angle: on axis); a Klippel export's from its header (the point it was calculated at; the on-axis point of the two orbits is imported once). Off-axis angles are not for Room Calibration",
               Presence::Required},
              {"angle", kind::whole, "With a single file: its angle, degrees (-180 to 180), over its name's"},
              {"plane", kind::string, "With angle: \"horizontal\" (default) or \"vertical\""},
              {"unmarked_plane", kind::string,
               "The plane of files named with an angle but no plane (name@20): \"horizontal\" or \"vertical\""},
              {"txt_sample_rate_hz", kind::number,
               "Sample rate of TXT impulse responses that do not give theirs, Hz (8000 to 384000)"},
              {"frd", kind::record(frd_record),
               "How FRD files (magnitude and phase) become impulse responses, as Korvel's FRD converter; default: its defaults"},
              {"keep_low_level", kind::boolean,
               "Keep files with a low level (under -25 dB: poor signal-to-noise ratio). Default: Korvel's setting \"Always keep low-SNR measurements\" (else such files are refused, with their level)"}},
         .handler = import_measurements},
        {.name = "delete_measurement",
         .title = "Delete a measurement",
         .hints = Hints::Destructive,
         .gate = Gate::AllowChanges,
         .description =
             "Delete one of a driver's measurements (by plane and angle), or all its off-axis ones. The on-axis measurement stays while off-axis ones exist. Undo in Korvel brings it back",
         .fields = {driver_field,
                    {"angle", kind::whole,
                     "The measurement's angle, degrees (0: on axis; it stays while off-axis ones exist)"},
                    {"plane", kind::string, "\"horizontal\" (default) or \"vertical\""},
                    {"all_off_axis", kind::boolean,
                     "Delete every off-axis measurement instead (the on-axis one stays)"}},
         .handler = delete_measurement},
        {.name = "complete_by_symmetry",
         .title = "Complete by symmetry",
         .hints = Hints::Change,
         .gate = Gate::AllowChanges,
         .description =
             "Complete a driver's off-axis measurements in one plane by symmetry, as the Symmetry button does: each angle without its opposite gets a copy there (15° gives -15°). For a symmetric speaker measured on one side only",
         .fields = {driver_field, {"plane", kind::string, "\"horizontal\" or \"vertical\"", Presence::Required}},
         .handler = complete_by_symmetry},
        {.name = "get_measurement_settings",
         .title = "Measurement settings",
         .hints = Hints::Read,
         .description =
             "A driver's measurement settings: its measurements, IR window, delay compensation, timing, microphone and soundcard calibrations (with the names available), sweep and output channel, harmonic window, level offset, SPL calibration",
         .fields = {driver_field},
         .handler = get_measurement_settings},
        {.name = "set_measurement_settings",
         .title = "Change measurement settings",
         .hints = Hints::Change,
         .gate = Gate::AllowChanges,
         .description =
             "Change a driver's measurement settings, as the IR Management window does: IR window (on/off, adaptive, start/stop ms, auto or reset), delay compensation (a value, synced to every driver by default, or auto-detected for all), timing rebuilt, microphone and soundcard calibrations by name, sweep (start/end Hz, duration s, level dBFS, averages) and output channel, harmonic window, level offset dB. Give only what changes; the answer is the settings after the change",
         .fields =
             {driver_field,
              {"ir_window", kind::boolean, "IR time window on or off (not in Room Calibration)"},
              {"adaptive_window", kind::boolean, "Adaptive window, keeping the low frequencies"},
              {"window_start_ms", kind::number, "Window start, ms on the raw measurement (0 to the IR's length)"},
              {"window_stop_ms", kind::number,
               "Window stop, ms on the raw measurement (0 to the IR's length): before the first reflection"},
              {"window_action", kind::string,
               "\"auto\": Auto Set Window (3 ms before the peak to the first reflection, found on the on-axis measurement); \"reset\": the whole IR. Applied before window_start_ms / window_stop_ms"},
              {"delay_compensation_ms", kind::number,
               "Delay compensation, ms (0 to 10000): time removed from the measurements"},
              {"auto_detect_delay", kind::boolean,
               "Auto Detect Delay: the smallest delay to the main peak among all drivers, given to every driver (keeps their relative timing)"},
              {"sync_delay_to_all", kind::boolean,
               "Give delay_compensation_ms to every driver (default: the IR window's Sync switch, on by default); also sets that switch"},
              {"timing_rebuilt", kind::boolean,
               "Rebuild the time of flight from the enclosure, for measurements without it (FRD exported without delay, minimum phase); off for captures"},
              {"mic_calibration", kind::string,
               "Microphone calibration by name (see get_measurement_settings for the available ones), or \"none\""},
              {"soundcard_calibration", kind::string,
               "Soundcard calibration by name, or \"none\"; must match the measurements' sample rate"},
              {"sweep_start_hz", kind::number,
               "Sweep start, Hz (1 to 20000): 4th-order high-pass protecting the driver (tweeter: above 1 kHz)"},
              {"sweep_end_hz", kind::number,
               "Sweep end, Hz: 0 = auto (near Nyquist), else half an octave above the start to near Nyquist"},
              {"sweep_duration_s", kind::number, "Sweep duration, s (1 to 15)"},
              {"sweep_level_db", kind::number, "Sweep level, dBFS (-50 to 0)"},
              {"sweep_averages", kind::whole, "Sweeps averaged (1 to 16)"},
              {"output_channel", kind::whole, "Output channel the sweep plays on, from 1 (not the timing reference's)"},
              {"harmonic_window", kind::record(harmonic_window_record), "The harmonic distortion window"},
              {"level_offset_db", kind::number,
               "Level offset, dB (-60 to 60), added to the driver's measurements, calibrated or not (e.g. -6 for a measurement taken with the preamp 6 dB higher)"}},
         .handler = apply_measurement_settings},
        {.name = "set_spl_calibration",
         .title = "SPL calibration",
         .hints = Hints::Change,
         .gate = Gate::AllowChanges,
         .description =
             "A driver's SPL calibration (which puts Korvel's captures in dB SPL): set it from known values (full_scale_spl_db, or reference_spl_db with measured_level_dbfs), change its method details, show in dB SPL or digital units, apply it to every driver, or remove it. To measure one, open_panel opens the driver's calibration panel for the user (a calibrator, or pink noise and a sound level meter): the user runs it, you do not",
         .fields =
             {{"driver", kind::any, "The driver: its number from 1, or its name", Presence::Required},
              {"full_scale_spl_db", kind::number, "The SPL a full-scale sine reads at the input, dB SPL (60 to 200)"},
              {"reference_spl_db", kind::number,
               "The calibrator's level or the sound level meter's reading, dB SPL (30 to 140); with measured_level_dbfs"},
              {"measured_level_dbfs", kind::number, "The level Korvel recorded for that reference, dBFS (-120 to 0)"},
              {"method", kind::string, "\"calibrator\" or \"sound_level_meter\""},
              {"reference_freq_hz", kind::number, "The calibrator's frequency, Hz (100 to 4000)"},
              {"weighting", kind::string, "The sound level meter's weighting: \"A\", \"C\" or \"Z\""},
              {"show_in_spl", kind::boolean,
               "Show the calibrated measurements in dB SPL (true) or digital units (false): every driver switches together"},
              {"apply_to_all", kind::boolean,
               "Give this driver's SPL calibration to every driver (right when they are measured through the same microphone, preamp gain and input)"},
              {"remove", kind::boolean, "Remove the driver's SPL calibration"},
              {"open_panel", kind::boolean,
               "Open the driver's IR window on its SPL calibration panel, for the user to measure the calibration there (reading a calibrator, or pink noise with a sound level meter). Nothing plays until the user starts it"}},
         .handler = set_spl_calibration},
    };
}

} // namespace korvel::agent
