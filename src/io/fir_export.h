#pragma once

#include "engine/totals.h"
#include "io/fir_file.h"

/// Which FIR filters of a project are exported, and under which names.
namespace korvel::io {

/// One filter, ready for `write_fir_file`.
struct FirExportItem {
    std::optional<std::size_t> driver_index; ///< None for the global correction.
    std::string label;                       ///< "driver 2" or "global correction".
    std::string file_name;                   ///< One path component, with the format's extension.
    dsp::Signal coefficients;                ///< With their padding.
    FirExportInfo info;
};

/// The filter of each enabled driver that has an active FIR stage; none in room calibration.
std::vector<FirExportItem> export_driver_fir_filters(const project::Project& project, const FirExportFormat& format);

/// The global correction, if there is one.
std::optional<FirExportItem> global_fir_export_item(const project::Project& project,
                                                    const engine::GlobalCorrection& correction,
                                                    const FirExportFormat& format);

/// The taps of the global correction while it is switched on; else nothing.
Samples global_fir_in_use(const project::Project& project, const engine::GlobalCorrection& correction);

/// The number of zeros that follow a driver's exported filter.
std::size_t export_padding(const project::Project& project, const project::Driver& driver);

/// A driver's delay in whole samples at the project's rate, as a filter that carries it in its own samples holds it.
std::size_t delay_in_samples(const project::Project& project, const project::Driver& driver);

/// What the filter files leave to be set by hand in the DSP for one driver.
struct SettingsLeftToSet {
    std::size_t driver_index;
    bool plays_fir = false; ///< Whether the driver has a FIR file; without one, its IIR filters alone are its filter.
    Phrase line;            ///< "Tweeter: gain -4.6 dB, delay 0.125 ms (6 samples)".
};

/// The gain, delay and polarity that the sum on screen includes and that the filter files (FIR coefficients, IIR
/// lists), the filters alone, do not hold: one line for each enabled driver that has any of them, whether it plays a
/// FIR or its IIR filters alone, in the drivers' order.
std::vector<SettingsLeftToSet> settings_left_to_set(const project::Project& project);

/// What a driver's FIR files are named after: its name, or "Driver_3".
std::string export_driver_name(const project::Driver& driver, std::size_t index);

} // namespace korvel::io
