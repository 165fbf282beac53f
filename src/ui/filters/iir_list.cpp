#include "ui/filters/iir_list.h"

#include "ui/filters/iir_fields.h"

namespace korvel::ui {
namespace {

using enum dsp::FilterType;

constexpr dsp::FilterType menu_types[] = {Peq,       Butterworth, LinkwitzRiley, Bessel,       LowShelf,
                                          HighShelf, Allpass1,    Allpass2,      AsymLowShelf, AsymHighShelf};

/// Leaves the place of a label and its field empty.
void skip_parameter(gui::Ui& ui) {
    ui.allocate({});
    ui.allocate({});
}

void row_number_label(gui::Ui& ui, std::size_t index, bool modal, Help help) {
    const gui::Response number =
        ui.label(sformat("#{}", index + 1), {.color = ui.themed_text_style().text_muted, .tabular = true});
    if (modal)
        help(
            number, HelpTopic::AutoEqParameters,
            tr("Made by the Auto EQ for a room mode (Room modes): replaced when the modes change, removed when the switch is off. Edit it to keep it as yours.",
               "Créé par l'Auto EQ pour un mode de la pièce (Modes de la pièce)\u00a0: remplacé quand les modes changent, supprimé quand l'option est désactivée. Modifiez-le pour qu'il devienne le vôtre."));
}

void parameter_cells(const IirFields& fields) {
    gui::Ui& ui = fields.ui;
    const dsp::FilterType type = fields.filter.filter_type;
    fields.frequency();
    if (!fields.steepness())
        skip_parameter(ui);
    if (dsp::is_asym_shelf(type)) {
        fields.pole_frequency();
        fields.pole_q();
        return;
    }
    if (dsp::is_pass(type)) {
        gui::field_label(ui, tr("Pass:", "Passe\u00a0:"));
        fields.pass_combo();
    } else if (app::has_gain(type)) {
        fields.gain();
    } else {
        skip_parameter(ui);
    }
    skip_parameter(ui);
}

void include_button(gui::Ui& ui, dsp::IIRFilter& filter) {
    if (!filter.locked) {
        ui.allocate(row_button_size);
        return;
    }
    const bool included = filter.include_in_optimization;
    filter.include_in_optimization ^=
        Help{}(
            row_button(ui, included ? "🎯" : "➖"), HelpTopic::ManualTabActions,
            included
                ? tr("This locked filter is applied to the response before generating new filters, so they build around it (click to ignore it instead)",
                     "Ce filtre verrouillé est appliqué à la réponse avant la génération des nouveaux filtres, qui se construisent donc autour de lui (cliquez pour l'ignorer)")
                : tr("This locked filter is ignored when generating new filters (click to apply it to the response first, so new filters build around it)",
                     "Ce filtre verrouillé est ignoré lors de la génération des nouveaux filtres (cliquez pour l'appliquer d'abord à la réponse, afin qu'ils se construisent autour de lui)"))
            .clicked;
}

void lock_button(gui::Ui& ui, bool& locked) {
    locked ^= Help{}(row_button(ui, locked ? "🔒" : "🔓", locked), HelpTopic::ManualTabActions,
                     locked ? tr("This filter is locked and will be preserved when clearing filters",
                                 "Ce filtre est verrouillé et sera conservé quand les filtres seront effacés")
                            : tr("Click to lock this filter to prevent it from being cleared",
                                 "Cliquez pour verrouiller ce filtre et éviter qu'il soit effacé"))
                  .clicked;
}

/// The twelve cells of one filter; true when the user asks for it to be removed.
bool iir_filter_row(const IirFields& fields, std::size_t index, bool in_auto_list, Help help) {
    gui::Ui& ui = fields.ui;
    bool remove = false;
    fields.enable_switch();
    ui.faded(fields.opacity(), [&] {
        row_number_label(ui, index, fields.filter.modal, help);
        fields.type_combo(menu_types);
        parameter_cells(fields);
        ui.container({.flow = gui::Flow::Right, .spacing = gui::Vec2{3, 0}}, [&] {
            remove = fields.remove();
            if (in_auto_list)
                include_button(ui, fields.filter);
            lock_button(ui, fields.filter.locked);
        });
    });
    ui.end_row();
    return remove;
}

} // namespace

void iir_filter_list_card(gui::Ui& ui, const app::FilterChain& chain, const IirPanelContext& context,
                          engine::AutoEqRequest& request) {
    std::vector<dsp::IIRFilter>& filters = chain.selected_filters();
    if (filters.empty())
        return;
    const std::size_t used = app::biquads_used(filters);
    std::optional<std::size_t> removed;
    const auto show_row = [&](std::size_t index) {
        dsp::IIRFilter& filter = filters[index];
        const app::BiquadBudget remaining = app::biquads_left_for(filter, used, context.biquad_limit);
        request.changed |= app::mend_pass_type(filter);
        const dsp::IIRFilter before = filter;
        app::mend_order(filter, remaining);
        const IirFields fields{.ui = ui,
                               .filter = filter,
                               .limit = context.biquad_limit,
                               .remaining = remaining,
                               .q_convention = context.q_convention};
        if (iir_filter_row(fields, index, chain.uses_auto_eq(), context.help))
            removed = index;
        if (filter == before)
            return;
        filter.modal = false; // Once edited, a filter made for a room mode is the user's own.
        request.changed = true;
        request.regenerate_after_settling |= filter.include_in_optimization != before.include_in_optimization;
    };
    ui.titled_card([&] {
        ui.grid(chain.uses_auto_eq() ? "auto_eq_filters" : "iir_filters", list_grid, [&] {
            for (std::size_t index = 0; index < filters.size(); ++index)
                ui.with_id(gui::Id("filter").at(index), [&] { show_row(index); });
        });
    });
    if (removed) {
        filters.erase(filters.begin() + static_cast<std::ptrdiff_t>(*removed));
        request.changed = true;
    }
}

} // namespace korvel::ui
