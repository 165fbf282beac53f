#include "app/splice/splice_capture.h"
#include "app/editing.h"

#include "app/calibration/spl_panel.h"
#include "app/measurements/driver_calibrations.h"
#include "app/measurements/driver_capture.h"
#include "app/measurements/import_gate.h"
#include "app/measurements/sweep_rules.h"
#include "app/splice/splice_applicable.h"
#include "app/splice/splice_edits.h"
#include "app/splice/splice_windows.h"
#include "base/language.h"
#include "base/overloaded.h"
#include "capture/audio_manager.h"
#include "platform/file_dialogs.h"
#include "project/project.h"
#include "view/toasts.h"

#include <algorithm>

namespace korvel::app {

void start_element_capture(const SpliceCapturing& capturing, SpliceWindow& window, const project::SpliceProject& splice,
                           std::uint32_t element_id) {
    if (window.capture.measuring() || window.spl_panel.busy())
        return;
    window.capture.sweep_params = splice.sweep_params;
    window.capture.output_channel = usable_sweep_channel(splice.output_channel, capturing.audio_settings);
    window.capturing_element = element_id;
    window.last_capture_timing.reset();
    window.capture.start_capture(capturing.audio, capturing.toasts);
    if (!window.capture.measuring())
        window.capturing_element.reset();
}

bool poll_element_capture(const SpliceCapturing& capturing, SpliceWindow& window, project::SpliceProject& splice) {
    if (!window.capturing_element)
        return false;
    capture::CaptureEngine& engine = window.capture;
    // Up close a cone plays loud and a vent softly: no level is a fault of the set-up here.
    engine.update_levels(capturing.audio, false);
    const bool landed = engine.poll_capture(capturing.audio, capturing.toasts, false);
    if (engine.measuring())
        return false;
    const std::uint32_t element_id = *std::exchange(window.capturing_element, std::nullopt);
    if (!landed || !engine.result)
        return false;
    const capture::CaptureResult result = *std::exchange(engine.result, std::nullopt);
    const project::Driver& driver = capturing.project.speakers.at(window.driver_index);
    const auto stored = store_element_capture(splice, element_id, result.clean_ir, result.sample_rate,
                                              engine.sweep_params.level_db, driver);
    if (stored) {
        const auto& elements = splice.elements;
        const auto element = std::ranges::find(elements, element_id, &project::NearFieldElement::id);
        if (std::optional<Phrase> timing = capture_timing_text(result); timing && element != elements.end())
            window.last_capture_timing = CaptureTiming{element_id, element->raw_ir.serial(), *std::move(timing)};
        return true;
    }
    if (const auto* refusal = std::get_if<OtherRate>(&stored.error()))
        capturing.toasts.error(in_both_languages([&] { return element_rate_refusal(*refusal); }));
    if (const auto* silent = std::get_if<SilentCapture>(&stored.error()))
        capturing.toasts.error(in_both_languages([&] { return element_silence_refusal(*silent); }));
    return false;
}

namespace {

std::optional<std::size_t> find_driver(const project::Project& project, std::uint32_t id, std::uint64_t uid) {
    for (std::size_t index = 0; index < project.speakers.size(); ++index)
        if (project.speakers[index].id == id && project.speakers[index].uid == uid)
            return index;
    return std::nullopt;
}

/// Says what the element still lacks to be spliced: a capture is read as its element's flow through the
/// microphone's distance and the element's area.
void warn_of_missing_sizes(view::Toasts& toasts, const project::NearFieldElement& element) {
    if (!missing_sizes_text(element, element.label))
        return;
    toasts.warning(in_both_languages([&] {
        return trf("{}, or its capture cannot be read as its sound.",
                   "{}, sans quoi sa capture ne peut être lue comme son rayonnement.",
                   *missing_sizes_text(element, element.label));
    }));
}

void report_import(view::Toasts& toasts, const std::expected<ImportedCapture, ImportFailure>& imported,
                   const std::string& file_name) {
    if (imported) {
        toasts.success(phrase("Imported {} into {}", "{} importé dans {}", file_name, imported->label));
        report_first_channel(toasts, imported->channels);
        return;
    }
    std::visit(Overloaded{
                   [&](const UnreadableFile& failure) { toasts.error(import_failure(file_name, failure.reason)); },
                   [&](const OtherRate& refusal) {
                       toasts.error(
                           import_failure(file_name, in_both_languages([&] { return element_rate_refusal(refusal); })));
                   },
                   [&](const SilentCapture& refusal) {
                       toasts.error(import_failure(
                           file_name, in_both_languages([&] { return element_silence_refusal(refusal); })));
                   },
                   [&](const RefusedFile& refused) { report_import_refusal(toasts, refused.refusal, file_name); },
                   [&](const TxtWithoutRate&) {
                       toasts.error(phrase("{} has no sample rate: add a \"# fs=48000\" line (with its rate) at the "
                                           "top of the file.",
                                           "{} n'indique pas sa fréquence d'échantillonnage\u00a0: ajoutez une ligne "
                                           "«\u00a0# fs=48000\u00a0» (avec sa fréquence) en tête du fichier.",
                                           file_name));
                   },
                   [](const NoSuchElement&) {},
               },
               imported.error());
}

} // namespace

void import_element_file(project::Project& project, Editing& editing, platform::FileDialogs& dialogs,
                         view::Toasts& toasts, std::size_t driver_index, std::uint32_t element_id) {
    const project::Driver& driver = project.speakers.at(driver_index);
    const platform::FileDialog dialog{
        .filters = {{tr("IR Files", "Fichiers RI"), {"wav", "WAV", "frd", "FRD", "txt", "TXT", "tmd", "TMD"}}}};
    // The project may have changed by the time the user has chosen: the driver is found again by who it is.
    dialogs.pick_file(dialog, [&project, &editing, &toasts, id = driver.id, uid = driver.uid, element_id](auto chosen) {
        const std::optional<std::size_t> index = chosen ? find_driver(project, id, uid) : std::nullopt;
        if (!index || !project.speakers[*index].nearfield_splice)
            return;
        const project::Driver& owner = project.speakers[*index];
        project::SpliceProject splice = *owner.nearfield_splice;
        const auto imported = import_element_capture(splice, element_id, *chosen, owner);
        report_import(toasts, imported, chosen->filename().string());
        if (!imported)
            return;
        const auto element = std::ranges::find(splice.elements, element_id, &project::NearFieldElement::id);
        if (element != splice.elements.end())
            warn_of_missing_sizes(toasts, *element);
        editing.changed |= store_nearfield_splice(project, *index, std::move(splice));
    });
}

void open_splice_spl_panel(const project::SpliceProject& splice, SpliceWindow& window) {
    window.spl_panel.open_for_driver(splice.spl_calibration, splice.output_channel);
}

bool apply_splice_spl_panel(const project::Driver& driver, view::Toasts& toasts, SpliceWindow& window,
                            project::SpliceProject& splice) {
    Result<project::SplCalibration> found = window.spl_panel.calibration(driver.mic_calibration_full);
    if (!found)
        return false;
    found->date = spl_calibration_date();
    toasts.success(phrase("SPL calibration applied: 0 dBFS = {:.1} dB SPL",
                          "Calibration SPL appliquée\u00a0: 0 dBFS = {:.1} dB SPL", found->full_scale_spl_db));
    splice.spl_calibration = std::move(*found);
    window.spl_panel.close();
    return true;
}

} // namespace korvel::app
