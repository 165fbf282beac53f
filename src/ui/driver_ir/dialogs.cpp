#include "ui/driver_ir/dialogs.h"

#include "app/measurements/driver_capture.h"
#include "app/measurements/import_batch.h"
#include "app/measurements/import_gate.h"
#include "gui/gui.h"
#include "project/project.h"
#include "ui/driver_ir/axis_choice.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui {
namespace {

using app::IrWindow;
using gui::StatusKind;

constexpr Text cancel_label{"Cancel", "Annuler"};

/// A dialog with one main action, and beside it the button that does what closing it does.
struct Question {
    const WindowRow& row;
    Text accept;
    std::optional<Text> decline;
    bool enter_accepts = true;
};

/// The user's answer, in the frame in which it is given.
std::optional<bool> ask(gui::Ui& ui, const WindowHost& host, const IrWindow& window, const Question& question,
                        gui::Body content) {
    bool open = true;
    bool accepted = false;
    show_dialog_window(ui, host, {question.row, window.index}, open, content, [&](bool enter) {
        accepted = gui::tinted_button(ui, question.accept) || (enter && question.enter_accepts);
        if ((question.decline && gui::outlined_button(ui, *question.decline)) || accepted)
            open = false;
    });
    return open ? std::nullopt : std::optional(accepted);
}

/// A line that starts with a bullet wraps under its own text, not under the bullet.
void callout_line(gui::Ui& ui, std::string_view line) {
    constexpr std::string_view bullet = "• ";
    if (!line.starts_with(bullet)) {
        ui.label(line);
        return;
    }
    ui.container({.flow = gui::Flow::Right, .align = gui::Align::Start}, [&] {
        ui.label(bullet.substr(0, bullet.size() - 1));
        ui.label(line.substr(bullet.size()));
    });
}

void callout_box(gui::Ui& ui, StatusKind kind, const char* title, std::initializer_list<std::string_view> lines) {
    gui::callout_frame(ui, kind, [&] {
        gui::kind_label(ui, kind, title, {.bold = true});
        for (const std::string_view line : lines)
            callout_line(ui, line);
    });
    ui.gap();
}

void txt_rate_dialog(gui::Ui& ui, const WindowHost& host, const IrWindow& window) {
    const auto content = [&] {
        double& rate_hz = window.session.txt_dialog_sample_rate;
        gui::ui_section_heading(ui, windows::txt_sample_rate.title);
        ui.titled_card([&] {
            ui.label(tr("TXT file imported without an explicit sample rate.",
                        "Fichier TXT importé sans fréquence d'échantillonnage explicite."));
            gui::elided_label(ui, window.session.pending_txt->file_name, {.monospace = true});
            ui.space(4);
            ui.form_grid("txt_rate", [&](gui::Form& form) {
                form.label(tr("Sample Rate", "Fréq. d'échantillonnage"));
                import_rate_choice(ui, "txt_sample_rate", rate_hz);
                form.number(tr("Adjust or enter a custom value:", "Ajuster ou saisir une valeur personnalisée\u00a0:"),
                            rate_hz,
                            {.decimals = 0,
                             .min = app::min_import_rate_hz,
                             .max = app::max_import_rate_hz,
                             .speed = 500,
                             .unit = gui::FieldUnit::Hz})
                    .tooltip(tr("Fine tune or enter custom rate", "Affiner ou saisir une fréquence personnalisée"));
            });
        });
    };
    if (const auto apply =
            ask(ui, host, window, {windows::txt_sample_rate, {"Apply", "Appliquer"}, cancel_label}, content))
        *apply ? app::import_pending_txt(window) : app::cancel_pending_txt(window);
}

void axis_dialog(gui::Ui& ui, const WindowHost& host, const IrWindow& window) {
    const auto content = [&] {
        gui::ui_section_heading(ui, windows::axis_selection.title);
        ui.titled_card([&] {
            ui.label(tr("Files contain angles without H/V marker (using @).",
                        "Les fichiers contiennent des angles sans marqueur H/V (avec @)."));
            ui.label(tr("Please select the measurement axis:", "Veuillez choisir l'axe de mesure\u00a0:"));
            ui.space(2);
            const gui::ThemePalette& theme = ui.themed_text_style();
            const gui::Layout frame{.align = gui::Align::Center,
                                    .fill_width = true,
                                    .frame = {.stroke = {1, theme.border}, .radius = 6, .margin = gui::Margin::all(2)}};
            ui.container(frame, [&] {
                ui.row([&] {
                    for (const auto& [axis, name] : measurement_axes)
                        gui::radio_value(ui, window.session.axis_dialog_choice, axis, tr(name));
                });
            });
        });
    };
    if (const auto go_on = ask(ui, host, window, {windows::axis_selection, {"Continue", "Continuer"}, {}}, content))
        *go_on ? app::confirm_import_axis(window) : app::abandon_import_batch(window);
}

void measurement_confirmation_dialog(gui::Ui& ui, const WindowHost& host, const IrWindow& window) {
    const auto content = [&] {
        gui::ui_section_heading(ui, tr("Start sweep measurement?", "Lancer la mesure par balayage\u00a0?"));
        callout_box(ui, StatusKind::Warning, tr("⚠ Safety Warnings:", "⚠ Consignes de sécurité\u00a0:"),
                    {tr("• Set appropriate gain levels to avoid clipping", "• Réglez les gains pour éviter l'écrêtage"),
                     tr("• The sweep will be audible at moderate to high levels",
                        "• Le balayage sera audible à un niveau moyen à élevé")});
        callout_box(ui, StatusKind::Danger, tr("⚠ Low Frequency Warning:", "⚠ Attention aux basses fréquences\u00a0:"),
                    {tr("• Sweeps starting below 100 Hz contain high energy bass",
                        "• Un balayage commençant sous 100 Hz contient beaucoup d'énergie dans le grave"),
                     tr("• Do NOT measure unprotected tweeters or midrange drivers",
                        "• Ne mesurez PAS de tweeters ou de médiums non protégés"),
                     tr("• High excursion at low frequencies can damage small drivers",
                        "• La forte élongation aux basses fréquences peut endommager les petits haut-parleurs")});
        callout_box(ui, StatusKind::Info, tr("💡 Tip:", "💡 Astuce\u00a0:"),
                    {tr("• Press Space or click Stop Capture to interrupt at any time",
                        "• Appuyez sur Espace ou cliquez sur Arrêter la capture pour interrompre à tout moment")});
    };
    // A sweep can break a tweeter, so a stray Enter does not start one.
    const WindowRow& row = windows::measurement_confirmation;
    const std::optional<bool> start = ask(ui, host, window, {row, row.title, cancel_label, false}, content);
    window.session.measurement_confirmation_open = !start.has_value();
    if (start == true)
        app::start_measurement(window);
}

void low_signal_dialog(gui::Ui& ui, const WindowHost& host, const IrWindow& window) {
    const auto content = [&] {
        const app::DeferredImport& weak = *window.session.deferred_import;
        const char* kind = weak.is_capture() ? tr("measurement", "mesure") : tr("import", "importation");
        gui::ui_section_heading(ui, trf("Low signal level detected ({:.1} dB)",
                                        "Niveau de signal faible détecté ({:.1} dB)", weak.level_db));
        callout_box(ui, StatusKind::Warning, tr("⚠ Poor signal-to-noise ratio", "⚠ Rapport signal/bruit médiocre"),
                    {trf("The peak level of this {} is below -25 dB, the recommended minimum for a clean measurement.",
                         "Le niveau crête de cette {} est inférieur à -25 dB, le minimum recommandé pour une mesure "
                         "propre.",
                         kind),
                     tr("Correction filters computed from noisy data can be inaccurate, and phase visualization may be "
                        "affected.",
                        "Les filtres de correction calculés à partir de données bruitées peuvent être imprécis, et "
                        "l'affichage de la phase peut en être affecté.")});
        ui.label(trf("Keep this {} anyway, or discard it and re-measure/re-import with a higher level?",
                     "Conserver quand même cette {}, ou la rejeter et mesurer/importer de nouveau avec un niveau plus "
                     "élevé\u00a0?",
                     kind));
    };
    const Question question{windows::low_signal, {"Keep Anyway", "Conserver"}, Text{"Discard", "Rejeter"}, false};
    if (const std::optional<bool> keep = ask(ui, host, window, question, content))
        app::check_import_signal_level(window, *keep);
}

std::string export_heading(const IrWindow& window, const std::optional<app::AnglePair>& angles) {
    if (!angles)
        return tr(windows::export_all_irs.title);
    if (window.room_calibration_mode())
        return tr("Export measurement", "Exporter la mesure");
    if (*angles == app::AnglePair{})
        return tr("Export on-axis", "Exporter la mesure dans l'axe");
    std::string heading = tr("Export", "Exporter");
    if (angles->horizontal != 0)
        sformat_to(heading, " H{}°", angles->horizontal);
    if (angles->vertical != 0)
        sformat_to(heading, " V{}°", angles->vertical);
    return heading;
}

void ir_export_options_row(gui::Ui& ui, const app::IrExportOffers& offers, bool& spliced, bool& with_distortion) {
    static constexpr gui::Option<bool> sources[] = {{false, {"Raw capture", "Capture brute"}},
                                                    {true, {"Spliced (anechoic)", "Raccordée (anéchoïque)"}}};
    if (offers.spliced)
        gui::segmented(ui, spliced, sources);
    if (!offers.distortion)
        return;
    gui::checkbox(ui, with_distortion, tr("Include distortion", "Inclure la distorsion"))
        .on_hover_help(spliced ? tr("Prepend the distortion tail measured\nat capture time to the\nspliced (anechoic) "
                                    "response",
                                    "Ajouter devant la réponse raccordée\n(anéchoïque) la traîne de distorsion\n"
                                    "mesurée lors de la capture")
                               : tr("Export full deconvolved IR\nwith distortion components",
                                    "Exporter la RI déconvoluée complète\navec les composantes de distorsion"),
                       "ir-management#wav-format");
}

void export_dialog(gui::Ui& ui, const WindowHost& host, const IrWindow& window) {
    app::IrExportRequest& request = *window.session.export_request;
    bool& with_distortion = window.record.export_include_distortion;
    const app::IrExportOffers offers = app::export_offers(window.driver, request.angles);
    bool open = true;
    std::optional<app::IrFileFormat> format;

    const auto content = [&] {
        gui::ui_section_heading(ui, export_heading(window, request.angles));
        if (offers.spliced || offers.distortion)
            ui.titled_card([&] { ir_export_options_row(ui, offers, request.spliced, with_distortion); });
    };
    const auto footer = [&](bool enter) {
        if (gui::tinted_button(ui, tr("Export as WAV", "Exporter en WAV")) || enter)
            format = app::IrFileFormat::Wav;
        if (gui::outlined_button(ui, tr("Export as TXT", "Exporter en TXT"), !(with_distortion && offers.distortion))
                .disabled_tooltip(tr("The distortion is exported in WAV only", "La distorsion ne s'exporte qu'en WAV")))
            format = app::IrFileFormat::Txt;
        open = !gui::outlined_button(ui, cancel_label) && !format;
    };
    show_dialog_window(ui, host, {request.angles ? windows::export_ir : windows::export_all_irs, window.index}, open,
                       content, footer);
    if (format)
        app::run_measurement_export({window.context.project, window.context.sessions, window.context.windows,
                                     window.context.file_dialogs, window.context.toasts, window.context.when_computed},
                                    window.index, *format);
    else if (!open)
        window.session.export_request.reset();
}

} // namespace

void show_measurement_dialogs(gui::Ui& ui, const WindowHost& host, const IrWindow& window) {
    const app::IrSession& session = window.session;
    if (session.pending_txt)
        txt_rate_dialog(ui, host, window);
    if (session.batch.axis_dialog_open)
        axis_dialog(ui, host, window);
    if (session.export_request)
        export_dialog(ui, host, window);
    if (session.measurement_confirmation_open)
        measurement_confirmation_dialog(ui, host, window);
    if (session.deferred_import)
        low_signal_dialog(ui, host, window);
}

gui::Response import_rate_choice(gui::Ui& ui, gui::Id id, double& rate_hz) {
    const auto text = [](double hz) { return sformat("{} Hz", saturate_cast<std::uint32_t>(hz)); };
    bool changed = false;
    gui::Response response = gui::combo_box(ui, id, text(rate_hz), [&] {
        for (const double usual_hz : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
            changed |= gui::selectable_value(ui, rate_hz, usual_hz, text(usual_hz));
    });
    response.edits_value = true;
    response.changed = changed;
    return response;
}

} // namespace korvel::ui
