#include "ui/splice/blend_range_readout.h"

#include "acoustics/splice/matching.h"
#include "app/splice/far_field_level.h"
#include "app/splice/splice_applicable.h"
#include "base/format.h"
#include "base/language.h"
#include "gui/gui.h"
#include "ui/splice/splice_widgets.h"

#include <cctype>
#include <cmath>

namespace korvel::ui {

namespace {

/// The peak of the capture last shown, by its buffer.
struct PeakMemory {
    std::uint64_t serial = 0;
    std::size_t fs = 0;
    double peak_ms = 0.0;
};

} // namespace

std::optional<app::OnAxisCapture> shown_on_axis_capture(gui::Ui& ui, const project::Driver& driver) {
    if (driver.measurements.empty())
        return std::nullopt;
    const Samples& samples = driver.measurements.front().raw_spk_ir;
    PeakMemory& memory = ui.memory<PeakMemory>("nf_on_axis_peak");
    const bool known = memory.serial == samples.serial() && memory.fs == driver.init_fs && samples.serial() != 0;
    std::optional<app::OnAxisCapture> capture =
        app::on_axis_capture(driver, known ? std::optional(memory.peak_ms) : std::nullopt);
    if (capture)
        memory = {.serial = samples.serial(), .fs = driver.init_fs, .peak_ms = capture->peak_ms};
    return capture;
}

std::optional<std::pair<double, double>> show_blend_range_readout(gui::Ui& ui, app::SpliceCache& cache,
                                                                  const project::SpliceProject& splice,
                                                                  const app::OnAxisCapture& capture) {
    const app::FarFieldCapture far_field{capture.samples, capture.serial, capture.fs};
    const bool window_reads = cache.far_field_window_reads(splice, far_field);
    const acoustics::BlendRangeLimits limits = cache.blend_range_limits(splice, far_field, capture.peak_ms);
    const std::optional<double> far_floor = limits.far_field_floor_hz();
    const bool by_reflection = limits.limited_by_reflection();
    const std::string near_text =
        limits.near_field_ceiling_hz
            ? user_format("{:.0} Hz", *limits.near_field_ceiling_hz)
            : std::string(tr("— (no captured, positioned element)", "— (aucun élément capturé et positionné)"));
    const std::string far_text =
        far_floor && std::isfinite(*far_floor)
            ? user_format("{:.0} Hz{}", *far_floor,
                          by_reflection
                              ? tr(" (limited by the room reflection)", " (limité par la réflexion de la pièce)")
                              : "")
        : window_reads ? std::string(tr("— (far-field window too short)", "— (fenêtre du champ lointain trop courte)"))
                       : std::string(tr("— (the far-field window lets only noise through)",
                                        "— (la fenêtre du champ lointain ne laisse passer que du bruit)"));
    ui.label(trf("Near-field valid below {}  ·  far-field valid above {}",
                 "Champ proche valide sous {}  ·  champ lointain valide au-dessus de {}", near_text, far_text));

    const auto valid = app::wide_valid_blend_range(limits);
    if (!window_reads) {
        // The refusal's own words, as a sentence of their own: they begin with a plain letter in both languages.
        std::string text = app::far_field_window_over_noise_text();
        text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
        status_label(ui, gui::StatusKind::Danger, text);
    } else if (!valid && !splice.blend_range_unlocked)
        status_label(ui, gui::StatusKind::Danger, app::no_valid_blend_range_text(by_reflection));
    return valid;
}

bool check_element_sample_rates(gui::Ui& ui, const project::SpliceProject& splice, double fs) {
    const std::optional<std::size_t> rate = app::mismatched_element_rate(splice, fs);
    if (!rate)
        return false;
    const auto far_rate = static_cast<std::size_t>(fs);
    status_label(ui, gui::StatusKind::Danger,
                 trf("⚠ A near-field element is at {} Hz but this driver's far-field measurements are at {} Hz: the "
                     "splice needs a single sample rate. Measure or import the elements again at {} Hz.",
                     "⚠ Un élément en champ proche est à {} Hz mais les mesures en champ lointain de ce haut-parleur "
                     "sont à {} Hz\u00a0: le raccordement nécessite une seule fréquence d'échantillonnage. Mesurez ou "
                     "importez à nouveau les éléments à {} Hz.",
                     *rate, far_rate, far_rate));
    return true;
}

bool has_geometry_or_says_so(gui::Ui& ui, const project::SpliceProject& splice) {
    if (splice.geometry)
        return true;
    small_text_label(ui, tr("Set the enclosure geometry first (step 2).",
                            "Définissez d'abord la géométrie de l'enceinte (étape 2)."));
    return false;
}

std::optional<FarFieldStepStart> far_field_step_start(gui::Ui& ui, const project::SpliceProject& splice,
                                                      const project::Driver& driver) {
    if (!has_geometry_or_says_so(ui, splice))
        return std::nullopt;
    std::optional<app::OnAxisCapture> capture = shown_on_axis_capture(ui, driver);
    if (!capture) {
        small_text_label(ui, tr("No on-axis far-field measurement found for this driver.",
                                "Aucune mesure dans l'axe en champ lointain trouvée pour ce haut-parleur."));
        return std::nullopt;
    }
    const bool rate_mismatch = check_element_sample_rates(ui, splice, capture->fs);
    return FarFieldStepStart{*capture, rate_mismatch};
}

ComparedCurves compared_curves(app::SpliceCache& cache, const project::SpliceProject& splice,
                               const app::OnAxisCapture& capture) {
    const app::FarFieldCapture far_capture{capture.samples, capture.serial, capture.fs};
    const dsp::ResponseCurve& prediction = cache.prediction(splice);
    return {far_capture, prediction, cache.far_field_response(splice, far_capture)};
}

} // namespace korvel::ui
