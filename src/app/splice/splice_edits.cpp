#include "app/splice/splice_edits.h"

#include "app/splice/splice_application.h"

#include "acoustics/splice/application.h"
#include "acoustics/splice/matching.h"
#include "app/geometry/geometry_edits.h"
#include "app/measurements/frd_conversion.h"
#include "app/measurements/import_checks.h"
#include "app/measurements/ir_file.h"
#include "app/measurements/measurement_list.h"
#include "base/format.h"
#include "base/language.h"
#include "dsp/signal/time_window.h"
#include "engine/jobs/measurement_rebuilder.h"
#include "project/enclosures.h"

#include <algorithm>
#include <set>
#include <utility>

namespace korvel::app {
namespace {

using project::NearFieldElement;
using project::SpliceProject;

std::set<std::uint32_t> linked_radiators(const SpliceProject& splice) {
    std::set<std::uint32_t> ids;
    for (const NearFieldElement& element : splice.elements)
        if (element.radiator_id)
            ids.insert(*element.radiator_id);
    return ids;
}

/// The radiators take what their elements say of them; the vents and passive radiators whose elements were removed go.
void sync_radiators_with_elements(const SpliceProject& splice, std::vector<project::Radiator>& radiators,
                                  const std::set<std::uint32_t>& unlinked) {
    for (const NearFieldElement& element : splice.elements) {
        if (!element.radiator_id)
            continue;
        const auto radiator = std::ranges::find(radiators, *element.radiator_id, &project::Radiator::id);
        if (radiator == radiators.end())
            continue;
        if (element.position)
            radiator->position = *element.position;
        radiator->opening = element.opening;
        radiator->sd_cm2 = element.sd_cm2;
    }
    std::erase_if(radiators, [&](const project::Radiator& radiator) {
        return radiator.kind != project::NearFieldElementKind::Driver && unlinked.contains(radiator.id);
    });
}

bool has_far_field(const project::Driver& driver) {
    return std::ranges::any_of(driver.measurements, [](const auto& m) { return !m.raw_spk_ir.empty(); });
}

/// The rate a new capture must have: the far-field measurements', else another element's; none when free.
std::optional<std::pair<std::size_t, bool>> expected_rate(const SpliceProject& splice, std::uint32_t id,
                                                          const project::Driver& driver) {
    if (has_far_field(driver) && driver.init_fs != 0)
        return std::pair{driver.init_fs, false};
    for (const NearFieldElement& element : splice.elements)
        if (element.id != id && !element.raw_ir.empty() && element.sample_rate != 0)
            return std::pair{element.sample_rate, true};
    return std::nullopt;
}

/// A new capture replaces the element's, cut after its peak and windowed over its whole length.
void take_capture(NearFieldElement& element, const Samples& impulse, std::size_t sample_rate) {
    element.raw_ir = Samples(project::truncate_ir_after_peak(impulse.span(), sample_rate));
    element.sample_rate = sample_rate;
    set_element_window(element, 0.0,
                       static_cast<double>(element.raw_ir.size()) * 1000.0 / static_cast<double>(sample_rate));
}

} // namespace

std::optional<SilentCapture> silence_of(const Samples& impulse, std::size_t sample_rate) {
    if (const auto level_db = low_level_db(impulse.span(), static_cast<double>(sample_rate)))
        return SilentCapture{*level_db};
    return std::nullopt;
}

std::uint32_t add_splice_element(SpliceProject& splice, project::NearFieldElementKind kind) {
    NearFieldElement element;
    element.id = splice.next_element_id++;
    element.kind = kind;
    const auto of_its_kind = std::ranges::count(splice.elements, kind, &NearFieldElement::kind);
    element.label = of_its_kind == 0 ? project::element_kind_label(kind)
                                     : sformat("{} #{}", project::element_kind_label(kind), of_its_kind + 1);
    splice.elements.push_back(std::move(element));
    return splice.elements.back().id;
}

bool remove_splice_element(SpliceProject& splice, std::uint32_t id) {
    return std::erase_if(splice.elements, [&](const NearFieldElement& element) { return element.id == id; }) > 0;
}

double element_capture_length_ms(const NearFieldElement& element) {
    if (element.sample_rate == 0)
        return 0.0;
    return static_cast<double>(element.raw_ir.size()) * 1000.0 / static_cast<double>(element.sample_rate);
}

OrderedEnds element_window_ends(const NearFieldElement& element) {
    return time_window_ends({0.0, element_capture_length_ms(element)});
}

void set_element_window(NearFieldElement& element, double start_ms, double stop_ms) {
    element.window_start_ms = start_ms;
    element.window_stop_ms = stop_ms;
    element.working_capture = element.raw_ir.empty() || element.sample_rate == 0
                                  ? Samples{}
                                  : Samples(dsp::apply_time_window(element.raw_ir.span(), false, start_ms, stop_ms,
                                                                   static_cast<double>(element.sample_rate)));
}

double near_field_lowest_read_hz(const SpliceProject& splice) {
    // The splice levels each element's prediction down to the bottom of its low band.
    return acoustics::level_band_floor_hz(splice, 0.0);
}

std::expected<ImportedCapture, ImportFailure> import_element_capture(SpliceProject& splice, std::uint32_t id,
                                                                     const std::filesystem::path& path,
                                                                     const project::Driver& driver) {
    const auto element = std::ranges::find(splice.elements, id, &NearFieldElement::id);
    if (element == splice.elements.end())
        return std::unexpected(NoSuchElement{});
    PhraseResult<ImportedIr> read = apply_imported_ir(path, path.filename().string(), default_frd_options(driver));
    if (!read)
        return std::unexpected(UnreadableFile{read.error()});
    if (read->sample_rate == 0)
        return std::unexpected(TxtWithoutRate{});
    if (const auto expected = expected_rate(splice, id, driver); expected && expected->first != read->sample_rate)
        return std::unexpected(OtherRate{read->sample_rate, expected->first, expected->second});
    if (std::optional<ImportRefusal> refused = check_file_samples(*read, near_field_lowest_read_hz(splice)))
        return std::unexpected(RefusedFile{*std::move(refused)});
    if (const auto silent = silence_of(read->samples, read->sample_rate))
        return std::unexpected(*silent);

    take_capture(*element, read->samples, read->sample_rate);
    element->sweep_level_db.reset();
    return ImportedCapture{project::shown_element_label(*element), read->channels};
}

std::expected<std::string, ImportFailure> store_element_capture(SpliceProject& splice, std::uint32_t id,
                                                                const Samples& impulse, std::size_t sample_rate,
                                                                double sweep_level_db, const project::Driver& driver) {
    const auto element = std::ranges::find(splice.elements, id, &NearFieldElement::id);
    if (element == splice.elements.end())
        return std::unexpected(NoSuchElement{});
    if (const auto expected = expected_rate(splice, id, driver); expected && expected->first != sample_rate)
        return std::unexpected(OtherRate{sample_rate, expected->first, expected->second});
    if (const auto silent = silence_of(impulse, sample_rate))
        return std::unexpected(*silent);
    take_capture(*element, impulse, sample_rate);
    element->sweep_level_db = sweep_level_db;
    return project::shown_element_label(*element);
}

std::string element_rate_refusal(const OtherRate& refusal) {
    if (refusal.from_elements)
        return trf("Refused: this impulse response is at {} Hz but the other elements are at {} Hz. All elements of "
                   "the splice must use the same sample rate.",
                   "Refusé\u00a0: cette réponse impulsionnelle est à {} Hz mais les autres éléments sont à {} Hz. Tous "
                   "les éléments du raccord doivent avoir la même fréquence d'échantillonnage.",
                   refusal.file_rate, refusal.expected_rate);
    return trf(
        "Refused: this impulse response is at {} Hz but this driver's far-field measurements are at {} Hz. The "
        "near-field elements must use the same sample rate.",
        "Refusé\u00a0: cette réponse impulsionnelle est à {} Hz mais les mesures en champ lointain de ce HP sont "
        "à {} Hz. Les éléments en champ proche doivent avoir la même fréquence d'échantillonnage.",
        refusal.file_rate, refusal.expected_rate);
}

std::string element_silence_refusal(const SilentCapture& refusal) {
    return trf("Refused: this capture holds no signal (its spectrum peaks at {:.1} dB). Check the microphone, its "
               "input and the amplifier, then measure again.",
               "Refusé : cette capture ne contient aucun signal (son spectre culmine à {:.1} dB). Vérifiez le "
               "micro, son entrée et l'amplificateur, puis mesurez à nouveau.",
               refusal.level_db);
}

project::Change store_nearfield_splice(project::Project& project, std::size_t index, SpliceProject splice) {
    project::Driver& driver = project.speakers.at(index);
    const std::set<std::uint32_t> linked_before =
        driver.nearfield_splice ? linked_radiators(*driver.nearfield_splice) : std::set<std::uint32_t>{};
    // The radiators take the edited places first: the enclosure's resolution then copies them back into the elements.
    const std::vector<project::Radiator> radiators_before = driver.radiators;
    if (driver.enclosure_id) {
        std::set<std::uint32_t> unlinked;
        std::ranges::set_difference(linked_before, linked_radiators(splice), std::inserter(unlinked, unlinked.end()));
        sync_radiators_with_elements(splice, driver.radiators, unlinked);
    }
    project::resolve_enclosure_geometry(splice, project.speaker_geometry, driver.enclosure_id, driver.radiators);
    // The copy was taken earlier, maybe earlier in this frame: an application or a removal landed since holds.
    project::put_application_state(splice, driver.nearfield_splice
                                               ? project::application_state(*driver.nearfield_splice)
                                               : project::SpliceApplicationState{});
    driver.nearfield_splice = std::move(splice);
    // The recipe is stored, and the spliced measurements stay as last applied; but the radiators are the enclosure's
    // geometry, and where they move the rotation correction, the measurements are rebuilt (and an applied splice with
    // them, as it stands now). A vent added has no place or area yet: it moves none.
    if (driver.radiators == radiators_before)
        return project::Change::Filters;
    // What the rebuild read before: the rest of what it reads is as it was.
    std::vector<project::Radiator> radiators_now = std::exchange(driver.radiators, radiators_before);
    const std::vector<std::string> rotations_before = engine::rotation_fingerprints(project);
    driver.radiators = std::move(radiators_now);
    return project::Change::Filters | refresh_after_geometry_change(project, rotations_before);
}

SpliceRemoval remove_nearfield_splice(const MeasurementChange& change, std::size_t index) {
    SpliceRemoval removal{.removed = acoustics::remove_splice_from_measurements(change.project.speakers.at(index)),
                          .changed = project::Change::Filters};
    if (removal.removed > 0)
        removal.changed |=
            mark_measurements_changed(change) | project::stale_results(change.project.speakers.at(index));
    return removal;
}

SpliceMessage splice_applied_message(std::size_t count) {
    if (count == 0)
        return {trf("Applied to {} measurement(s).", "Appliqué à {} mesure(s).", count), SpliceMessageKind::Warning};
    return {trf("Applied to {} measurement(s) - raw captures are now overridden by the splice.",
                "Appliqué à {} mesure(s) - les captures brutes sont désormais remplacées par le raccordement.", count),
            SpliceMessageKind::Success};
}

std::optional<std::string> spliced_measurements_text(const project::Driver& driver) {
    const auto spliced = static_cast<std::size_t>(std::ranges::count_if(
        driver.measurements, [](const auto& measurement) { return !measurement.spliced_ir.empty(); }));
    if (spliced == 0)
        return std::nullopt;
    return splice_applied_message(spliced).text;
}

} // namespace korvel::app
