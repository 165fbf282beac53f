#include "app/measurements/unresampled.h"

#include "app/editing.h"
#include "base/format.h"
#include "base/language.h"
#include "project/limits.h"

#include <algorithm>
#include <utility>

namespace korvel::app {
namespace {

std::string unresampled_note(const project::Project& project, std::size_t driver, std::size_t index) {
    const project::Driver& speaker = project.speakers[driver];
    const project::OffAxisMeasurement& measurement = speaker.measurements[index];
    const project::LeftUnresampled& left = *measurement.left_unresampled;
    const std::string name = project::driver_display_name(project, driver);
    const std::string why =
        left.refusal == project::ResamplingRefusal::TooLong
            ? trf("its {} samples at {} Hz would hold {} once resampled, beyond the {} that a measurement may hold",
                  "ses {} échantillons à {} Hz en compteraient {} une fois rééchantillonnés, au-delà des {} qu'une "
                  "mesure peut compter",
                  left.samples, speaker.init_fs, left.resampled, project::max_resampled_samples)
            : trf("resampled, its {} samples would take the project's measurements beyond the {} that they may hold "
                  "together",
                  "rééchantillonnés, ses {} échantillons porteraient les mesures du projet au-delà des {} qu'elles "
                  "peuvent compter ensemble",
                  left.resampled, project::max_resampled_total_samples);
    return trf("Measurement {} of {} (H {}°, V {}°) has no curves at {} Hz: {}. Its samples are kept, and at its own "
               "rate of {} Hz it would have curves.",
               "La mesure {} de {} (H {}°, V {}°) n'a pas de courbes à {} Hz\u00a0: {}. Ses échantillons sont gardés, "
               "et à sa propre fréquence de {} Hz elle aurait des courbes.",
               index + 1, name, measurement.horizontal_angle, measurement.vertical_angle, left.rate, why,
               speaker.init_fs);
}

std::string unresampled_key(const project::Driver& driver, const project::OffAxisMeasurement& measurement) {
    const project::LeftUnresampled& why = *measurement.left_unresampled;
    return sformat("{} {} {} {} {}", driver.uid, measurement.horizontal_angle, measurement.vertical_angle,
                   std::to_underlying(why.refusal), why.rate);
}

} // namespace

std::vector<std::string> unresampled_notes(const project::Project& project) {
    return unresampled_notes(project, {});
}

std::vector<std::string> unresampled_notes(const project::Project& project, std::span<const std::string> known) {
    std::vector<std::string> notes;
    for (std::size_t driver = 0; driver < project.speakers.size(); ++driver) {
        const project::Driver& speaker = project.speakers[driver];
        for (std::size_t index = 0; index < speaker.measurements.size(); ++index)
            if (speaker.measurements[index].left_unresampled &&
                std::ranges::find(known, unresampled_key(speaker, speaker.measurements[index])) == known.end())
                notes.push_back(unresampled_note(project, driver, index));
    }
    return notes;
}

std::vector<std::string> unresampled_measurements(const project::Project& project) {
    std::vector<std::string> left;
    for (const project::Driver& driver : project.speakers)
        for (const project::OffAxisMeasurement& measurement : driver.measurements)
            if (measurement.left_unresampled)
                left.push_back(unresampled_key(driver, measurement));
    return left;
}

void tell_unresampled_measurements(const project::Project& project, Editing& editing, view::Toasts& toasts) {
    // Which measurements, and why, in words of no language: the warning is not given again for a change of language.
    std::vector<std::string> left = unresampled_measurements(project);
    if (left == editing.unresampled_told)
        return;
    editing.unresampled_told = std::move(left);
    const view::Id notice("measurements left unresampled");
    toasts.dismiss(notice);
    if (Phrase notes = in_both_languages([&] { return join(unresampled_notes(project), "\n\n"); }); !notes.empty())
        toasts.add({.kind = view::ToastKind::Warning,
                    .words = std::move(notes),
                    .seconds = view::until_closed,
                    .owner = notice});
}

} // namespace korvel::app
