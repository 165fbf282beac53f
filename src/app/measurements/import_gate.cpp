#include "app/measurements/import_gate.h"

#include "app/editing.h"
#include "app/measurements/driver_capture.h"
#include "app/measurements/import_checks.h"
#include "base/format.h"
#include "base/language.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "view/toasts.h"

namespace korvel::app {
namespace {

constexpr double refusal_seconds = 10.0;
constexpr double harmonics_seconds = 8.0;
constexpr double kept_seconds = 6.0;
constexpr double replaced_seconds = 10.0; // Long enough to read where the one replaced went.
constexpr double discarded_seconds = 4.0;

bool rate_fits(const IrWindow& window, AnglePair angles, std::size_t sample_rate, std::string_view file_name) {
    const std::optional<OtherSampleRate> refusal = check_sample_rate(window.driver, angles, sample_rate);
    if (refusal)
        report_import_refusal(window.context.toasts, *refusal, file_name);
    return !refusal;
}

void warn_of_late_peak(view::Toasts::Poster toasts, double peak_ms) {
    toasts.warning(
        phrase("Main peak detected at {:.1} ms. Excessive delays cause significant phase rotations that can "
               "compromise the quality of correction filters.\nPlease review your measurement process and use "
               "a method with timing reference to avoid excessive delays.",
               "Pic principal détecté à {:.1} ms. Des retards excessifs provoquent d'importantes rotations de "
               "phase qui peuvent dégrader la qualité des filtres de correction.\nRevoyez votre méthode de "
               "mesure et utilisez une méthode avec référence temporelle pour éviter les retards excessifs.",
               peak_ms),
        view::until_closed);
}

void warn_of_kept_import(view::Toasts::Poster toasts, double level_db) {
    toasts.warning(
        phrase(
            "Low frequency response level detected ({:.1} dB) - kept anyway (\"Always keep low-SNR measurements\" is "
            "enabled). Low levels are often accompanied by poor signal-to-noise ratio, which can compromise correction "
            "filter quality and phase visualization accuracy.",
            "Faible niveau de réponse détecté ({:.1} dB) - mesure conservée quand même («\u00a0Toujours conserver les "
            "mesures à faible SNR\u00a0» est activé). Un faible niveau s'accompagne souvent d'un mauvais rapport "
            "signal/bruit, ce qui peut dégrader la qualité des filtres de correction et la précision de l'affichage de "
            "la phase.",
            level_db),
        view::until_closed);
}

void warn_of_kept_capture(view::Toasts& toasts, double level_db) {
    toasts.warning(
        phrase("Low signal level ({:.1} dB) - kept anyway (\"Always keep low-SNR measurements\" is enabled). "
               "Filter quality may be degraded.",
               "Niveau de signal faible ({:.1} dB) - mesure conservée quand même («\u00a0Toujours conserver "
               "les mesures à faible SNR\u00a0» est activé). La qualité des filtres peut être dégradée.",
               level_db),
        kept_seconds);
}

void warn_of_dc_offset(view::Toasts::Poster toasts, const DcOffset& offset, ResponseUse use) {
    if (use == ResponseUse::RoomPosition)
        toasts.warning(phrase("A DC offset of {:.1} dB under the main peak was removed from the impulse response.",
                              "Une composante continue à {:.1} dB sous le pic principal a été retirée de la réponse "
                              "impulsionnelle.",
                              -offset.level_db),
                       view::until_closed);
    else
        toasts.warning(
            phrase("The impulse response carries a DC offset {:.1} dB under its main peak: the bass and the "
                   "step response read it. Remove it before importing.",
                   "La réponse impulsionnelle porte une composante continue à {:.1} dB sous son pic "
                   "principal\u00a0: le grave et la réponse indicielle la lisent. Retirez-la avant l'import.",
                   -offset.level_db),
            view::until_closed);
}

std::optional<StoredLength> store(const IrWindow& window, AnglePair angles, const ImportedIr& ir,
                                  std::string_view file_name) {
    if (!rate_fits(window, angles, ir.sample_rate, file_name))
        return std::nullopt;
    const ResponseUse use = response_use(window.context.project);
    const std::optional<DcOffset> offset = use == ResponseUse::RoomPosition ? dc_offset(ir.samples) : std::nullopt;
    const StoredLength stored =
        apply_import_truncation(window.driver, angles, ir, use, offset ? offset->amplitude : 0.0);
    if (!stored.unchanged())
        window.context.editing.changed |= mark_measurement_stored();
    return stored;
}

bool store(const IrWindow& window, AnglePair angles, const CapturedIr& captured) {
    if (!rate_fits(window, angles, captured.result.sample_rate, {}))
        return false;
    if (const auto lost_order = store_capture_in_driver(
            window.driver, angles, captured, window.context.settings.fft_len(), response_use(window.context.project)))
        window.context.toasts.warning(
            phrase("Harmonic distortion from H{} could not be calculated due to insufficient SNR. "
                   "Try increasing sweep duration for better results.",
                   "La distorsion harmonique de H{} n'a pas pu être calculée faute de SNR "
                   "suffisant. Essayez d'allonger la durée du balayage.",
                   *lost_order),
            harmonics_seconds);
    window.context.editing.changed |= mark_measurements_changed({window.context.project, window.context.settings});
    // Every angle that a scan stores belongs to the scan's one undo step: the capture that the scan took too, when it
    // ended whole just as the scan was stopped and lands only in the frame after.
    if (window.session.scan.active || captured.measured_angle_deg)
        window.context.editing.scan_step = window.session.scan.id;
    return true;
}

/// Only one response waits at a time; the user is told of the one that makes room.
void defer(const IrWindow& window, DeferredImport weak) {
    check_import_signal_level(window, false);
    window.session.deferred_import = std::move(weak);
}

} // namespace

view::Id measurement_notices(const IrWindow& window, AnglePair angles) {
    return view::Id("measurement notices")
        .at(window.index)
        .at(static_cast<std::uint32_t>(angles.horizontal))
        .at(static_cast<std::uint32_t>(angles.vertical));
}

Phrase import_failure(std::string_view file_name, const Phrase& why) {
    // Some readers' failures end with the name already ("Empty FRD: {name}"): the file is named once.
    const bool named = why.en.ends_with(sformat(": {}", file_name));
    return file_name.empty() || named ? why : phrase("{}: {}", "{}\u00a0: {}", file_name, why);
}

void report_import_refusal(view::Toasts& toasts, const ImportRefusal& refusal, std::string_view file_name) {
    const bool long_text = std::holds_alternative<LatePeak>(refusal);
    toasts.error(import_failure(file_name, in_both_languages([&] { return check_ir_content(refusal); })),
                 long_text ? view::until_closed : refusal_seconds);
}

void report_first_channel(view::Toasts& toasts, std::uint16_t channels) {
    if (channels > 1)
        toasts.info(in_both_languages([&] { return first_channel_notice(channels); }), kept_seconds);
}

std::optional<StoredLength> pass_import_gate(const IrWindow& window, AnglePair angles, ImportedIr ir,
                                             std::string_view file_name) {
    view::Toasts& toasts = window.context.toasts;
    const ResponseUse use = response_use(window.context.project);
    const auto verdict = check_imported_measurement(window.driver, angles, ir, use);
    if (!verdict) {
        report_import_refusal(toasts, verdict.error(), file_name);
        return std::nullopt;
    }
    // What was said of the response that this one replaces is said of one that goes.
    const view::Id notices = measurement_notices(window, angles);
    toasts.dismiss(notices);
    if (verdict->late_peak_ms)
        warn_of_late_peak(toasts.owned_by(notices), *verdict->late_peak_ms);
    if (verdict->dc_offset)
        warn_of_dc_offset(toasts.owned_by(notices), *verdict->dc_offset, use);
    if (verdict->channels)
        report_first_channel(toasts, *verdict->channels);
    if (verdict->low_level_db && !window.context.settings.always_keep_low_snr_measurements) {
        defer(window, {std::move(ir), angles, *verdict->low_level_db, std::string(file_name)});
        return std::nullopt;
    }
    if (verdict->low_level_db)
        warn_of_kept_import(toasts.owned_by(notices), *verdict->low_level_db);
    return store(window, angles, ir, file_name);
}

std::optional<std::string> pass_capture_gate(const IrWindow& window, AnglePair angles, CapturedIr captured,
                                             std::optional<double> low_level_db) {
    if (low_level_db && !window.context.settings.always_keep_low_snr_measurements) {
        defer(window, {std::move(captured), angles, *low_level_db});
        return sformat("its level, {:.1} dB, is too low (the user keeps or discards it)", *low_level_db);
    }
    if (!store(window, angles, captured))
        return "its sample rate differs from the driver's other measurements";
    if (low_level_db)
        warn_of_kept_capture(window.context.toasts, *low_level_db);
    return std::nullopt;
}

Phrase with_placement(Phrase text, Placement placement) {
    switch (placement) {
    case Placement::Added: return text;
    case Placement::Replaced: return phrase("{} - {}", "{} - {}", text, replaced_notice);
    case Placement::Unchanged: return phrase("{} - {}", "{} - {}", text, unchanged_notice);
    }
    return text;
}

std::optional<double> placement_seconds(Placement placement, std::optional<double> seconds) {
    return placement == Placement::Replaced ? std::optional(std::max(seconds.value_or(0.0), replaced_seconds))
                                            : seconds;
}

void check_import_signal_level(const IrWindow& window, bool keep) {
    const std::optional<DeferredImport> weak = std::exchange(window.session.deferred_import, std::nullopt);
    if (!weak)
        return;
    view::Toasts& toasts = window.context.toasts;
    const Text subject = weak->is_capture() ? Text{"Measurement", "Mesure"} : Text{"Import", "Importation"};
    if (!keep) {
        toasts.warning(phrase("{} discarded: signal too low.", "{} rejetée\u00a0: signal trop faible.", subject),
                       discarded_seconds);
        return;
    }
    // A capture is measured again where the window stands; an import may fall on a measurement it replaces.
    Placement placement = Placement::Added;
    if (const auto* captured = std::get_if<CapturedIr>(&weak->response)) {
        if (!store(window, weak->angles, *captured))
            return;
        window.session.last_capture_timing =
            stored_capture_timing(window.driver, weak->angles, capture_timing_text(captured->result));
    } else if (const std::optional<StoredLength> stored =
                   store(window, weak->angles, std::get<ImportedIr>(weak->response), weak->file_name)) {
        placement = stored->placement;
    } else {
        return;
    }
    window.context.editing.changed |= validate_angle_selector(window.context.project, window.context.settings);
    Phrase text = phrase("{} kept despite low signal level ({:.1} dB). Filter quality may be degraded.",
                         "{} conservée malgré un niveau de signal faible ({:.1} dB). La qualité des filtres peut "
                         "être dégradée.",
                         subject, weak->level_db);
    toasts.owned_by(measurement_notices(window, weak->angles))
        .warning(with_placement(std::move(text), placement), placement_seconds(placement, kept_seconds));
}

} // namespace korvel::app
