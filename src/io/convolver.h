#pragma once

#include "base/language.h"
#include "base/result.h"
#include "project/project.h"

#include <filesystem>

/// The package that a convolver host loads: a configuration that only routes, and one WAV filter per driver.
namespace korvel::io {

/// A driver's FIR with its gain, polarity and delay folded in; for a driver that plays no FIR, its gain, polarity and
/// delay alone.
struct ConvolverFilter {
    std::string wav_name;
    dsp::Signal samples;
};

/// Everything that goes into the archive.
struct ConvolverPackage {
    std::string config_text;
    std::vector<ConvolverFilter> filters; ///< All of one length.
    std::uint32_t sample_rate = 0;
    double lowering_db = 0.0; ///< Taken off every driver, so that no filter rises above 0 dB.

    /// Whether the lowering shows at one decimal.
    bool is_lowered() const { return lowering_db >= 0.05; }
};

/// The package of the enabled drivers, each on one output or on a pair; none without such a driver. Each filter plays
/// what the sum on screen takes of its driver, its IIR filters aside.
std::optional<ConvolverPackage> collect_convolver_filters(const project::Project& project, bool stereo);

/// Writes the archive; its configuration is named after it.
PhraseStatus write_convolver_zip(const ConvolverPackage& package, const std::filesystem::path& path);

/// Whether an enabled driver has IIR sections, which a package cannot hold.
bool convolver_omits_driver_iir(const project::Project& project);

} // namespace korvel::io
