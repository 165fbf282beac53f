#include "project/calibration_merge.h"

#include "base/format.h"
#include "base/language.h"
#include "base/log.h"
#include "dsp/signal/resampling.h"

#include <algorithm>

namespace korvel::project {
namespace {

constexpr double loopback_tolerance = 0.001;

bool identical(const MicCalibration& entry, const MicCalibration& carried) {
    return entry == carried;
}

/// The same loopback may have been kept at two sample rates.
bool identical(const SoundcardCalibration& entry, const SoundcardCalibration& carried) {
    return entry.name == carried.name && entry.serial_number == carried.serial_number &&
           entry.sweep_start_freq == carried.sweep_start_freq && entry.sweep_end_freq == carried.sweep_end_freq &&
           dsp::spectra_match(entry.raw_ir, entry.sample_rate, carried.raw_ir, carried.sample_rate, loopback_tolerance);
}

/// The calibration's own name, else that name with its serial number, else either with the first free counter.
template <class Calibration>
std::string free_name(const Calibration& calibration, const std::vector<Calibration>& library) {
    const auto is_free = [&](const std::string& name) {
        return std::ranges::find(library, name, &Calibration::name) == library.end();
    };
    if (is_free(calibration.name))
        return calibration.name;

    const std::string stem = calibration.serial_number
                                 ? sformat("{} (SN:{})", calibration.name, *calibration.serial_number)
                                 : calibration.name;
    std::string name = stem;
    for (std::size_t n = 1; !is_free(name); ++n)
        name = sformat("{} ({})", stem, n);
    return name;
}

template <class Calibration>
std::vector<std::string> merge(Project& project, std::optional<Calibration> DriverSettings::*slot,
                               std::vector<Calibration>& library, std::string_view log_tag) {
    std::vector<std::string> added;
    for (Driver& driver : project.speakers) {
        if (!(driver.*slot))
            continue;
        Calibration& carried = *(driver.*slot);

        const auto twin =
            std::ranges::find_if(library, [&](const Calibration& entry) { return identical(entry, carried); });
        if (twin != library.end()) {
            carried = *twin;
            log::debug("[{}] Driver {} reusing existing calibration: {}", log_tag, driver.id, carried.name);
            continue;
        }

        const std::string name = free_name(carried, library);
        if (name == carried.name) {
            log::info("[{}] Driver {} added new calibration: {}", log_tag, driver.id, name);
        } else {
            log::info("[{}] Driver {} added calibration with disambiguated name: {} → {}", log_tag, driver.id,
                      carried.name, name);
        }
        carried.name = name;
        library.push_back(carried);
        added.push_back(name);
    }
    return added;
}

} // namespace

std::vector<std::string> merge_project_calibrations(Project& project, std::vector<MicCalibration>& library) {
    return merge(project, &Driver::mic_calibration_full, library, "merge_project_calibrations");
}

std::vector<std::string> merge_project_soundcard_calibrations(Project& project,
                                                              std::vector<SoundcardCalibration>& library) {
    return merge(project, &Driver::soundcard_calibration_full, library, "merge_project_soundcard_calibrations");
}

std::vector<Phrase> import_project_calibrations(Project& project, std::vector<MicCalibration>& microphones,
                                                std::vector<SoundcardCalibration>& soundcards) {
    std::vector<Phrase> notices;
    if (const auto added = merge_project_calibrations(project, microphones); !added.empty()) {
        const std::string names = join(added, ", ");
        notices.push_back(added.size() == 1
                              ? phrase("Calibration imported: {}", "Calibration importée\u00A0: {}", names)
                              : phrase("Calibrations imported: {}", "Calibrations importées\u00A0: {}", names));
    }
    if (const auto added = merge_project_soundcard_calibrations(project, soundcards); !added.empty()) {
        const std::string names = join(added, ", ");
        notices.push_back(added.size() == 1 ? phrase("Soundcard calibration imported: {}",
                                                     "Calibration de carte son importée\u00A0: {}", names)
                                            : phrase("Soundcard calibrations imported: {}",
                                                     "Calibrations de carte son importées\u00A0: {}", names));
    }
    return notices;
}

void apply_mic_calibration(Driver& driver, const std::optional<std::string>& name,
                           const std::vector<MicCalibration>& library) {
    if (!name)
        driver.mic_calibration_full.reset();
    else if (const auto found = std::ranges::find(library, *name, &MicCalibration::name); found != library.end())
        driver.mic_calibration_full = *found;
    else
        log::warn("[Driver] Calibration '{}' not found in settings", *name);
}

void apply_soundcard_calibration(Driver& driver, const std::optional<std::string>& name,
                                 const std::vector<SoundcardCalibration>& library) {
    driver.soundcard_calibration_full.reset();
    if (!name)
        return;
    if (const auto found = std::ranges::find(library, *name, &SoundcardCalibration::name); found != library.end())
        driver.soundcard_calibration_full = *found;
    else
        log::warn("[Driver] Soundcard calibration '{}' not found in settings", *name);
}

} // namespace korvel::project
