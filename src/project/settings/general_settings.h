#pragma once

#include "records/describe.h"

#include <cstdint>

namespace korvel::project {

/// The language asked for; `Auto` and `Pseudo` follow the system's.
enum class LanguagePreference : std::uint8_t { Auto, English, French, Pseudo };

/// The release of Hypex Filter Design whose configuration files are written.
enum class HfdVersion : std::uint8_t { V52, V53 };

/// The General and AI Assistant tabs of the settings window.
struct GeneralSettings {
    LanguagePreference language = LanguagePreference::Auto;
    bool auto_save_enabled = true;
    bool assistant_allow_changes = true; ///< Otherwise the assistant only reads, checks and advises.

    bool enable_clipping_detection = true;
    double clipping_threshold_db = 0.0;
    bool enable_phase_mag_detection = true;          ///< Warn when the guard of a phase FIR fails.
    bool enable_auto_causal_alignment = true;        ///< Place the crop of several causal FIRs automatically.
    bool show_fir_manual_delay_compensation = false; ///< While hidden, those delays are 0.
    bool always_keep_low_snr_measurements = false;
    bool nearfield_boundary_elements = true;
    double cache_limit_gb = 2.0; ///< In units of 10^9 bytes.

    bool operator==(const GeneralSettings&) const = default;
};

/// The export options that outlive a project.
struct ExportSettings {
    bool export_total_ir_normalize = true;
    HfdVersion hfd_version = HfdVersion::V53;

    bool operator==(const ExportSettings&) const = default;
};

records::Codec<LanguagePreference> describe(records::Of<LanguagePreference>);
records::Codec<HfdVersion> describe(records::Of<HfdVersion>);

} // namespace korvel::project
