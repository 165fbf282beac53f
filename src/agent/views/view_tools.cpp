#include "agent/views/view_tools.h"

#include "agent/views/main_view.h"
#include "agent/views/settings_overview.h"
#include "agent/views/show_window.h"

namespace korvel::agent {

std::vector<ToolOf<ViewToolsSlice>> view_tools() {
    return {
        {.name = "set_view",
         .title = "Set the view",
         .hints = Hints::ChangeRepeatable,
         .description =
             "Change what Korvel's main window shows, to show the user something: the display mode, smoothing, the graphs and curves shown, phase and time options, the angle shown. These are settings: the angle is Korvel's own, the rest is the project's and is saved with it. The smoothing, the phase and time options and the adaptive crossover smoothing also change the curves that get_curve and get_response read; the filters do not change. Give only what changes; answers with the whole view",
         .fields = view_fields(),
         .handler = set_view},
        {.name = "show_window",
         .title = "Show a window",
         .hints = Hints::ChangeRepeatable,
         .description =
             "Open one of Korvel's windows to show the user something: a driver's IR Management or filter windows, the global filters, target curves, the analysis windows (directivity, spectrogram, distortion IRs, sweep spectrogram), room analysis, HFD export, the Hypex DSP Manager, Settings at a tab. Nothing changes in the project",
         .fields =
             {{"window", kind::string,
               R"("ir_management", "low_pass", "high_pass", "correction", "iir" (a driver's: give `driver`), "global_correction", "global_iir", "correction_target", "auto_eq_target" (a driver's with `driver`, else the global one), "phase_target" (the system's, or a driver's own with `driver`), "global_phase_target", "directivity", "spectrogram", "distortion_ir", "sweep_spectrogram", "room_analysis", "hfd_export", "dsp_manager" or "settings")",
               Presence::Required},
              {"driver", kind::any, "The driver: its number from 1, or its name"},
              {"tab", kind::string,
               R"(For settings: "general", "graphs", "audio", "calibration", "rotation_table" or "ai_assistant")"}},
         .handler = show_window},
        {.name = "get_settings",
         .title = "Settings",
         .hints = Hints::Read,
         .waits = Waits::Results,
         .description =
             "Korvel's settings, read only: audio devices, channels, sample rate and buffer, timing reference, default sweep, calibrations, general and graph settings, the main window's view, export formats, the turntable and Hypex DSP3 connections, crossover links, speaker geometry, clipping",
         .handler = get_settings},
    };
}

} // namespace korvel::agent
