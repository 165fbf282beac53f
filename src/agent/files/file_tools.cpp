#include "agent/files/file_tools.h"

namespace korvel::agent {

std::vector<ToolOf<FileToolsSlice>> file_tools() {
    constexpr Field folder_field{"folder", kind::string, "Folder (default: the project's)"};
    return {
        {.name = "export",
         .title = "Export the filters",
         .hints = Hints::Change,
         .description =
             "Export the filters to a folder: the FIR filters (each driver's, and the global correction) in any of Korvel's FIR formats, by default the project's; or a Convolver configuration (mono or stereo zip). Overwriting files waits for the user's yes in Korvel. Exports leave the project unchanged",
         .fields =
             {{"what", kind::string,
               "fir (the FIR filters, the default), convolver_mono or convolver_stereo (a Convolver configuration, one zip)"},
              {"folder", kind::string, "Folder (default: the project's; ~/ for the home folder)"},
              {"format", kind::string,
               "FIR: the file format (default: the project's export format). One of bin_f32, bin_f64, csv_row, csv_column, txt, txt_scientific, armonia (Powersoft Armonia), wav_i16, wav_i24, wav_f32, wav_i16_stereo, wav_i24_stereo, wav_f32_stereo, c_f32, c_f64 (C arrays), or the name Korvel shows (\"WAV - i24 (mono)\"). The project's format is not changed"},
              {"drivers", kind::array_of(kind::any),
               "FIR: only these drivers (numbers from 1, or names); default all the enabled drivers with a FIR filter"},
              {"global", kind::boolean, "FIR: the global correction too (default: true, false when drivers is given)"},
              {"file_name", kind::string, "Convolver: the zip's name (default Convolver.zip)"}},
         .handler = export_filters},
        {.name = "export_iir",
         .title = "Export the IIR filters",
         .hints = Hints::Change,
         .description =
             "Export the active IIR filters to a folder, as File > Export > IIR Filters does: the global IIR (or Auto EQ) block and each driver's (not in Room Calibration), one file each, in FQG, CamillaDSP, Q-SYS or MiniDSP format. Overwriting files waits for the user's yes",
         .fields =
             {{"format", kind::string,
               "fqg (frequency, Q, gain, text), camilladsp (YAML), qsys (Q-SYS CSV coefficients) or minidsp (biquad coefficients); default the format last chosen in Korvel"},
              folder_field},
         .handler = export_iir},
        {.name = "export_total_ir",
         .title = "Export the total IR",
         .hints = Hints::Change,
         .description =
             "Export the predicted total impulse response (all the drivers summed, with their filters) as a 32-bit float WAV or a text file, at a sample rate of Korvel's. Overwriting a file waits for the user's yes",
         .fields =
             {{"as", kind::string, "wav (32-bit float, the default) or txt (one sample per line)"},
              {"sample_rate_hz", kind::number,
               "Sample rate, Hz: one of Korvel's (default the project's); resampled if different"},
              {"normalize", kind::boolean,
               "WAV: scaled down to a peak of 1 when above (default: Korvel's setting, on). Off keeps its own level, above 1 with an SPL calibration"},
              folder_field,
              {"file_name", kind::string, "File name (default TotalIR_<rate>Hz.wav or .txt)"}},
         .handler = export_total_ir},
        {.name = "export_report",
         .title = "Export the report",
         .hints = Hints::Change,
         .description =
             "Export the detailed report of the project (drivers, filters, biquads, delays) as text or PDF; loudspeaker modes only. Overwriting a file waits for the user's yes",
         .fields = {{"as", kind::string, "txt (the default) or pdf"},
                    folder_field,
                    {"file_name", kind::string, "File name (default \"Korvel report.txt\" or .pdf)"}},
         .handler = export_report},
        {.name = "export_hfd",
         .title = "Export to HFD",
         .hints = Hints::Change,
         .description =
             "Export the project as a Hypex Filter Design configuration (Config.xml) for a FusionAmp, as Korvel's HFD export window does: a new file from Korvel's template or an existing one patched, with the model, FIR position, HFD version, presets and output channel → driver mapping. Says the export constraints as the window shows them (93750 Hz, FIR taps, delays as the version splits them); with check_only, only says them. Writing over a file waits for the user's yes",
         .fields =
             {{"model", kind::string,
               "FusionAmp model: FA122, FA123, FA251, FA252, FA253, FA501, FA502 or FA503 (default: the HFD window's; set by the project in Hypex mode)"},
              {"fir_position", kind::string,
               "input (the global FIR, max 4500 taps) or output (a FIR per output, max 1500 taps); default the HFD window's, set by the project in Hypex mode or by the file to patch"},
              {"hfd_version", kind::string,
               "5.2 (each delay on its output, max 19.2 ms) or 5.3 (the shared delay as the preset's global delay, max 149.33 ms, the rest per output, max 10.67 ms); default Korvel's setting, or the file's when patching"},
              {"presets", kind::array_of(kind::u32),
               "The presets to write, among 1, 2 and 3 (default: the HFD window's, preset 1)"},
              {"mapping", kind::map,
               "Output channel to Korvel driver, as {\"1\": 1, \"2\": \"Tweeter\"}; channels left out keep the HFD window's, else channel k gets driver k"},
              {"patch_file", kind::string,
               "An existing Config.xml to patch: written over in place, after the user's yes (default: a new file from Korvel's template)"},
              {"path", kind::string, "New file: its path (default Config.xml in folder)"},
              {"folder", kind::string, "New file: its folder when path is not given (default: the project's)"},
              {"check_only", kind::boolean,
               "Only report the settings, the channel mapping and the export constraints, as the HFD window shows them; nothing is written"}},
         .handler = export_hfd},
        {.name = "export_measurement",
         .title = "Export a measurement",
         .hints = Hints::Change,
         .description =
             "Export a driver's measured impulse response (one angle, or all of them) as WAV or text, raw or near-field spliced, with the distortion tail if asked, as the IR Management window's export does. Overwriting files waits for the user's yes",
         .fields =
             {{"driver", kind::any, "The driver (or measurement, in Room Calibration): its number from 1, or its name",
               Presence::Required},
              {"horizontal_angle", kind::whole, "Horizontal angle, degrees (default 0)"},
              {"vertical_angle", kind::whole, "Vertical angle, degrees (default 0)"},
              {"all", kind::boolean,
               "Every measurement of the driver, each in its own file (the angles are then ignored)"},
              {"as", kind::string, "wav (32-bit float, the default) or txt"},
              {"spliced", kind::boolean,
               "The near-field spliced (anechoic) response rather than the raw capture (default: spliced when there is a splice)"},
              {"distortion", kind::boolean,
               "Prepend the distortion tail of Korvel's own sweep, with its metadata (WAV only; default false)"},
              folder_field},
         .handler = export_measurement},
        {.name = "list_mic_calibrations",
         .title = "Microphone calibrations",
         .hints = Hints::Read,
         .description =
             "The microphone calibrations in Korvel: name, sensitivity factor, points, serial number, the default one and the drivers using each",
         .handler = list_mic_calibrations},
        {.name = "import_mic_calibration",
         .title = "Import a microphone calibration",
         .hints = Hints::Change,
         .gate = Gate::AllowChanges,
         .description = "Import a microphone calibration file into Korvel's calibrations, as Settings does (its sensitivity factor and serial number read from the header). Import the file as supplied with the microphone: it gives the microphone's response, which Korvel inverts itself; a file inverted beforehand doubles the microphone's error",
         .fields =
             {{"path", kind::string,
               "The calibration file's path (~/ for the home folder), the file as supplied with the microphone, never inverted: frequency and error in dB per line, the sensitivity factor in its header",
               Presence::Required},
              {"name", kind::string, "Its name in Korvel (default: the file's name)"},
              {"sensitivity_db", kind::number, "Sensitivity factor, dB, in place of the file header's"}},
         .handler = import_mic_calibration},
    };
}

} // namespace korvel::agent
