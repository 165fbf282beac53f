#include "ui/filters/target_filters.h"

#include "app/filters/crossover_rules.h"
#include "ui/filters/fields.h"
#include "ui/filters/iir_fields.h"

namespace korvel::ui {
namespace {

void heading(gui::Ui& ui, app::TargetRole role) {
    ui.row([&] {
        gui::with_themed_style(ui, tr("Filters", "Filtres"));
        if (app::is_phase(role))
            gui::help_marker(
                ui,
                tr("Their phases add to the curve of the points, each ending at 0° at the top and turning below its frequency, so that the treble keeps 0°: a Linkwitz-Riley at each crossover gives the phase its drivers sum to, the all-passes turn it further. They only shape the target: nothing goes into the drivers' filters.",
                   "Leurs phases s'ajoutent à la courbe des points, chacune finissant à 0° en haut du spectre et tournant sous sa fréquence, pour que l'aigu reste à 0°\u00a0: un Linkwitz-Riley à chaque coupure donne la phase de la somme de ses haut-parleurs, les passe-tout la font tourner davantage. Ils ne font que modeler la cible\u00a0: rien ne va dans les filtres des haut-parleurs."),
                help_anchor_for_topic(HelpTopic::PhaseTargets));
        else
            gui::help_marker(
                ui,
                tr("Added to the curve of the points: a high-pass or a low-pass for a roll-off the response keeps instead of having it filled, peaks and shelves. They only shape the target: nothing goes into the driver's filters.",
                   "Ajoutés à la courbe des points\u00a0: un passe-haut ou un passe-bas pour une coupure que la réponse garde au lieu de la voir comblée, des pics et des shelves. Ils ne font que modeler la cible\u00a0: rien ne va dans les filtres du haut-parleur."),
                help_anchor_for_topic(HelpTopic::TargetFilters));
    });
    ui.space(2);
}

void parameter_lines(const IirFields& fields) {
    const dsp::FilterType type = fields.filter.filter_type;
    fields.ui.row([&] {
        fields.frequency();
        fields.steepness();
        if (app::has_gain(type))
            fields.gain();
    });
    if (dsp::is_asym_shelf(type))
        fields.ui.row([&] {
            fields.pole_frequency();
            fields.pole_q();
        });
}

/// True when the user asks for the filter to be removed.
bool show_target_filter_row(const IirFields& fields, app::TargetRole role) {
    gui::Ui& ui = fields.ui;
    bool remove = false;
    ui.row([&] {
        fields.enable_switch();
        ui.faded(fields.opacity(), [&] {
            fields.type_combo(app::target_filter_types(role));
            if (dsp::is_pass(fields.filter.filter_type) && !app::is_phase(role))
                fields.pass_combo();
            ui.row_from_right([&] { remove = fields.remove(); });
        });
    });
    ui.faded(fields.opacity(), [&] { parameter_lines(fields); });
    return remove;
}

gui::Layout striped_row(const gui::ThemePalette& theme, std::size_t index) {
    return {.fill_width = true,
            .spacing = gui::Vec2{6, 4},
            .frame = {.fill = index % 2 == 1 ? theme.foreground().faded(0.04f) : gui::transparent,
                      .radius = gui::metrics::control_radius,
                      .margin = gui::Margin::symmetric(4, 3)}};
}

bool add_filter_button(gui::Ui& ui, app::TargetRole role) {
    return Help{}(
        ui.button(tr("+ Add Filter", "+ Ajouter un filtre")), HelpTopic::TargetFilters,
        app::is_phase(role)
            ? tr("A Linkwitz-Riley of order 4: its type and frequency change in its row",
                 "Un Linkwitz-Riley d'ordre 4\u00a0: son type et sa fréquence se changent dans sa ligne")
            : tr("A high-pass first, then a low-pass, then a peak: each changes type in its row",
                 "D'abord un passe-haut, puis un passe-bas, puis un pic\u00a0: chacun change de type dans sa ligne"));
}

} // namespace

bool show_target_filters(gui::Ui& ui, std::vector<dsp::IIRFilter>& filters, app::TargetRole role, double nyquist_hz) {
    const std::vector<dsp::IIRFilter> before = filters;
    ui.titled_card([&] {
        heading(ui, role);
        std::optional<std::size_t> removed;
        for (std::size_t index = 0; index < filters.size(); ++index) {
            app::mend_pass_type(filters[index]);
            app::mend_order(filters[index], std::nullopt);
            ui.container(striped_row(ui.themed_text_style(), index), [&] {
                if (show_target_filter_row(
                        {.ui = ui, .filter = filters[index], .frequency_range = app::cutoff_range(nyquist_hz)}, role))
                    removed = index;
            });
        }
        if (removed)
            filters.erase(filters.begin() + static_cast<std::ptrdiff_t>(*removed));
        ui.space(4);
        if (add_filter_button(ui, role))
            filters.push_back(app::next_target_filter(filters, role, nyquist_hz));
    });
    return filters != before;
}

} // namespace korvel::ui
