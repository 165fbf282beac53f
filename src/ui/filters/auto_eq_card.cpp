#include "ui/filters/auto_eq_card.h"

#include "app/filters/auto_eq_fields.h"
#include "app/filters/auto_eq_rules.h"
#include "ui/fields/ordered_ends.h"

namespace korvel::ui {
namespace {

/// "No mode rings at least 25 % longer than the room", "1 mode rings …", "3 modes ring …": the sentence in the number
/// of its count.
std::string correctable_modes_text(std::size_t count) {
    if (count == 1)
        return trf("{} mode rings at least 25 % longer than the room",
                   "{} mode résonne au moins 25 % plus longtemps que la pièce", count);
    if (count == 0)
        return tr("No mode rings at least 25 % longer than the room",
                  "Aucun mode ne résonne au moins 25 % plus longtemps que la pièce");
    return trf("{} modes ring at least 25 % longer than the room",
               "{} modes résonnent au moins 25 % plus longtemps que la pièce", count);
}

using dsp::AutoEqParams;

constexpr float field_width = 150;

/// How the card shows a number of the settings.
struct NumberRow {
    std::string_view key;
    double speed;
    gui::FieldUnit unit;
    Text label;
    Text help;
};

constexpr NumberRow gain_rows[] = {
    {"gain_offset_db",
     0.1,
     gui::FieldUnit::Db,
     {"Gain Offset:", "Décalage de gain\u00a0:"},
     {"Gain offset applied to target before computing EQ corrections",
      "Décalage de gain appliqué à la cible avant le calcul des corrections"}},
    {"gain_min_db",
     0.1,
     gui::FieldUnit::Db,
     {"Gain Min:", "Gain min.\u00a0:"},
     {"Minimum gain allowed for Auto EQ filters", "Gain minimal autorisé pour les filtres de l'Auto EQ"}},
    {"gain_max_db",
     0.1,
     gui::FieldUnit::Db,
     {"Gain Max:", "Gain max.\u00a0:"},
     {"Maximum gain allowed for Auto EQ filters", "Gain maximal autorisé pour les filtres de l'Auto EQ"}},
    {"eq_boost_cap_db",
     0.1,
     gui::FieldUnit::Db,
     {"EQ Boost Cap:", "Plafond d'amplification\u00a0:"},
     {"Maximum EQ boost allowed per frequency point (to prevent filter stacking)",
      "Amplification maximale autorisée à chaque fréquence (pour éviter l'empilement de filtres)"}},
};

constexpr NumberRow frequency_rows[] = {
    {"freq_min_hz",
     1,
     gui::FieldUnit::Hz,
     {"Freq Min:", "Fréq. min.\u00a0:"},
     {"Minimum frequency for Auto EQ filter placement", "Fréquence minimale où l'Auto EQ place des filtres"}},
    {"freq_max_hz",
     10,
     gui::FieldUnit::Hz,
     {"Freq Max:", "Fréq. max.\u00a0:"},
     {"Maximum frequency for Auto EQ filter placement", "Fréquence maximale où l'Auto EQ place des filtres"}},
};

struct ShelfSwitch {
    bool AutoEqParams::*on;
    Text label;
    Text help;
};

constexpr ShelfSwitch shelf_switches[] = {
    {&AutoEqParams::enable_low_shelf,
     {"Low-shelf", "Plateau bas"},
     {"Enable/disable low-shelf", "Activer/désactiver le plateau bas"}},
    {&AutoEqParams::enable_high_shelf,
     {"High-shelf", "Plateau haut"},
     {"Enable/disable high-shelf", "Activer/désactiver le plateau haut"}},
    {&AutoEqParams::enable_asym_low_shelf,
     {"Asym. low-shelf", "Plateau bas asym."},
     {"Allow an asymmetric low-shelf (Linkwitz transform), used instead of the low-shelf",
      "Autoriser un plateau bas asymétrique (transformée de Linkwitz), utilisé à la place du plateau bas"}},
    {&AutoEqParams::enable_asym_high_shelf,
     {"Asym. high-shelf", "Plateau haut asym."},
     {"Allow an asymmetric high-shelf (Linkwitz transform), tried alongside the high-shelf",
      "Autoriser un plateau haut asymétrique (transformée de Linkwitz), essayé en plus du plateau haut"}},
};

/// The controls of the parameters, which note whether any of them changed.
struct ParameterControls {
    gui::Ui& ui;
    AutoEqParams& params;
    const IirPanelContext& context;
    std::size_t max_filters_cap;
    bool changed = false;
    bool configure_target = false;

    bool explain(const gui::Response& control, std::string_view text) {
        changed |= context.help(control, HelpTopic::AutoEqParameters, text);
        return control.changed;
    }

    void header() {
        ui.row([&] {
            gui::with_themed_style(ui, tr("Auto EQ Parameters", "Paramètres de l'Auto EQ"));
            ui.row_from_right([&] {
                changed |= reference_choice(ui, params, context.help, HelpTopic::AutoEqReference);
                ui.label(tr("Reference", "Référence"));
            });
        });
    }

    /// A number typed within the card's range and applied through the function that the assistant calls too.
    template <class Value = double>
    gui::Response number(gui::Form& form, std::string_view key, std::string_view label,
                         const gui::FieldOptions& options) {
        const app::AutoEqNumber& number = app::auto_eq_number(key);
        const app::ValueRange range = number.window_range(max_filters_cap);
        auto value = static_cast<Value>(number.value(params));
        const gui::Response response = form.number(label, value, within(range, options));
        if (response.changed)
            number.apply(params, range.clamp(static_cast<double>(value)));
        return response;
    }

    void numbers(gui::Form& form, std::span<const NumberRow> rows) {
        for (const NumberRow& row : rows)
            explain(number(form, row.key, row.label, {.decimals = 1, .speed = row.speed, .unit = row.unit}), row.help);
    }

    void target_and_gains(gui::Form& form) {
        form.label(tr("Target:", "Cible\u00a0:"));
        configure_target = configure_target_button(ui, context.help, HelpTopic::TargetCurveConfiguration);
        form.label(tr("Resolution:", "Résolution\u00a0:"));
        explain(resolution_choice(ui, params.resolution_idx),
                tr("Optimization resolution/smoothing", "Résolution/lissage de l'optimisation"));
        numbers(form, gain_rows);
    }

    void filter_limits(gui::Form& form) {
        // Each Q pushes the other, which the first digits of a number being typed must not do.
        const auto q_field = [](double speed) -> gui::FieldOptions {
            return {.decimals = 2, .speed = speed, .disable_default_switch = true};
        };
        explain(number(form, "q_min", tr("Q Min:", "Q min.\u00a0:"), q_field(0.01)),
                tr("Minimum Q factor (bandwidth) for Auto EQ filters",
                   "Facteur Q (largeur de bande) minimal des filtres de l'Auto EQ"));
        explain(number(form, "q_max", tr("Q Max:", "Q max.\u00a0:"), q_field(0.1)), q_max_explanation());
        explain(number<std::size_t>(form, "max_filters", tr("Max Filters:", "Filtres max.\u00a0:"), {}),
                max_filters_explanation());
        frequency_ends(form);
    }

    /// Freq Min and Freq Max, each pushing the other aside once its number is typed in full.
    void frequency_ends(gui::Form& form) {
        for (const NumberRow& row : frequency_rows) {
            const End end = &row == &frequency_rows[0] ? End::Low : End::High;
            const app::ValueRange range = app::auto_eq_number(row.key).window_range(max_filters_cap);
            form.label(row.label);
            explain(ordered_end_field(ui, end, app::auto_eq_frequency_ends, params.freq_min, params.freq_max,
                                      within(range, {.decimals = 1, .speed = row.speed, .unit = row.unit})),
                    row.help);
        }
    }

    /// The room-mode filters are not fitted: each takes its mode's own width, which Q Max does not bound.
    std::string q_max_explanation() const {
        std::string text = tr("Maximum Q factor (bandwidth) for Auto EQ filters",
                              "Facteur Q (largeur de bande) maximal des filtres de l'Auto EQ");
        if (context.room_modes)
            text += tr(
                ". The room-mode filters (Room modes) are not bounded by it: each takes its mode's own Q, which may be "
                "higher.",
                ". Les filtres des modes de la pièce (Modes de la pièce) ne sont pas bornés par le Q max\u00a0: "
                "chacun prend le Q de son mode, qui peut être plus élevé.");
        return text;
    }

    std::string max_filters_explanation() const {
        if (context.biquad_limit && max_filters_cap < app::max_auto_eq_filters)
            return trf("Limited to {} filters due to the {} biquad limit",
                       "Limité à {} filtres par la limite de {} biquads", max_filters_cap, *context.biquad_limit);
        return tr("Maximum number of filters in the list, locked filters and shelves included",
                  "Nombre maximal de filtres dans la liste, filtres verrouillés et shelves compris");
    }

    void shelves() {
        ui.container({.flow = gui::Flow::Wrap, .spacing = gui::Vec2{20, 4}}, [&] {
            for (const ShelfSwitch& shelf : shelf_switches)
                explain(gui::labelled_toggle(ui, params.*shelf.on, shelf.label), shelf.help);
        });
    }

    void show() {
        header();
        ui.gap();
        ui.columns(2, [&](std::size_t column) {
            ui.form_grid(gui::Id("auto_eq_params_grid").at(column), [&](gui::Form& form) {
                ui.style().field_width = field_width;
                column == 0 ? target_and_gains(form) : filter_limits(form);
            });
        });
        ui.gap(10);
        shelves();
        if (context.room_modes)
            room_modes_row(*context.room_modes);
    }

    void room_modes_row(const engine::AutoEqRoomModeStatus& status) {
        ui.gap(10);
        ui.row([&] {
            explain(gui::labelled_toggle(ui, params.room_modes, tr("Room modes", "Modes de la pièce")),
                    tr("One locked peaking filter for each room mode that rings 25 % longer than the room, "
                       "bringing its decay down to the room's. Its Q is the mode's own, from its frequency and "
                       "decay: Q Max does not bound it.",
                       "Un filtre en cloche verrouillé pour chaque mode de la pièce qui résonne 25 % plus "
                       "longtemps que la pièce, pour ramener sa décroissance à celle de la pièce. Son Q est celui "
                       "du mode, d'après sa fréquence et sa décroissance\u00a0: le Q max. ne le borne pas."));
            ui.space(12);
            gui::ui_hint_label(ui, status.analysing ? tr("Analysing the room…", "Analyse de la pièce…")
                                                    : correctable_modes_text(status.correctable_modes));
        });
    }
};

void generate_filters_button(gui::Ui& ui, bool running, engine::AutoEqRequest& request) {
    if (!running) {
        request.regenerate_now |=
            gui::tinted_button(ui, tr("Generate Filters", "Générer les filtres"))
                .tooltip(tr("Generate EQ from response", "Générer l'égalisation à partir de la réponse"));
        return;
    }
    request.cancel |= gui::outlined_button(ui, tr("Cancel", "Annuler"))
                          .tooltip(tr("Stop generating filters (the current ones stay)",
                                      "Arrêter la génération des filtres (les filtres actuels restent)"));
    gui::spinner(ui).tooltip(tr("Generating filters…", "Génération des filtres…"));
}

void auto_eq_action_row(gui::Ui& ui, bool& auto_generate, bool running, engine::AutoEqRequest& request) {
    ui.row([&] {
        const bool flipped =
            gui::labelled_toggle(ui, auto_generate, tr("Auto-generate", "Génération automatique"))
                .tooltip(tr("Automatically re-generate filters whenever a parameter changes in this tab",
                            "Régénérer automatiquement les filtres dès qu'un paramètre change dans cet onglet"));
        if (flipped && auto_generate)
            request.changed = request.regenerate_now = true;
        ui.row_from_right([&] { generate_filters_button(ui, running, request); });
    });
}

} // namespace

engine::AutoEqRequest auto_eq_card_content(gui::Ui& ui, dsp::AutoEqFilters& auto_eq, const IirPanelContext& context) {
    ParameterControls controls{ui, auto_eq.params, context,
                               app::max_filters_cap(auto_eq.filters, context.biquad_limit)};
    if (auto_eq.params.max_filters > controls.max_filters_cap) {
        auto_eq.params.max_filters = controls.max_filters_cap;
        controls.changed = true;
    }
    engine::AutoEqRequest request;
    ui.titled_card([&] {
        controls.show();
        request = {.changed = controls.changed,
                   .regenerate_after_settling = controls.changed,
                   .open_target_window = controls.configure_target};
        ui.separator(10);
        auto_eq_action_row(ui, auto_eq.params.auto_generate, context.auto_eq_busy, request);
    });
    return request;
}

} // namespace korvel::ui
