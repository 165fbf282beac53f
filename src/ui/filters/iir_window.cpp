#include "ui/filters/iir_window.h"

#include "app/editing.h"
#include "app/filters/auto_eq_rules.h"
#include "engine/engine.h"
#include "engine/modal_filters.h"
#include "ui/filters/auto_eq_card.h"
#include "ui/filters/calculation_order_row.h"
#include "ui/filters/iir_list.h"
#include "view/toasts.h"

namespace korvel::ui {
namespace {

/// The badge warns when fewer biquads than this are left.
constexpr std::size_t few_biquads = 3;

IirPanelContext iir_panel_context(const IirWindowParts& window, app::FilterSubject subject) {
    IirPanelContext context{.help = {.system = !subject.driver},
                            .biquad_limit = app::biquad_limit(window.project, subject),
                            .q_convention = engine::peq_q_convention(window.project),
                            .auto_eq_busy = app::auto_eq_busy(window.engine.auto_eq(), subject)};
    if (!subject.driver && window.project.is_room_calibration())
        context.room_modes =
            engine::auto_eq_room_mode_status(window.project, window.engine.room_analysis, window.wake_up);
    return context;
}

/// Passes an edit on to the Auto EQ and reports what it changed, and tells the user why a run asked for did not start.
void request_auto_eq(const IirWindowParts& window, app::FilterSubject subject, engine::AutoEqRequest request) {
    const app::IirRequestOutcome outcome = app::apply_iir_request(window.project, subject, request);
    window.editing.changed |= outcome.changed;
    if (outcome.refusal)
        window.toasts.warning(*outcome.refusal);
}

void iir_heading(gui::Ui& ui, const project::Project& project, app::FilterSubject subject) {
    std::optional<DriverTag> tag = driver_tag(project, subject);
    if (tag)
        tag->name = project::driver_display_name(project, *subject.driver);
    filter_heading(ui, tr("IIR Filters", "Filtres IIR"), tag);
}

bool iir_tab_strip(gui::Ui& ui, const app::FilterChain& chain, Help help) {
    bool automatic = chain.uses_auto_eq();
    bool changed = false;
    ui.container({.flow = gui::Flow::Right,
                  .spacing = gui::Vec2{2, 2},
                  .frame = gui::card_frame(ui.themed_text_style(), gui::Margin::all(3))},
                 [&] {
                     ui.style().button_padding = {18, 3};
                     changed |=
                         help(gui::selectable_value(ui, automatic, false, tr("Manual", "Manuel")),
                              HelpTopic::IirFilterTabs, tr("Manually configured filters", "Filtres réglés à la main"));
                     changed |= help(gui::selectable_value(ui, automatic, true, "Auto"), HelpTopic::IirFilterTabs,
                                     tr("Auto-generated EQ", "Égalisation générée automatiquement"));
                 });
    ui.gap();
    if (changed)
        chain.iir_filter_tab = automatic ? project::auto_eq_tab : 0;
    return changed;
}

void biquad_badge(gui::Ui& ui, std::size_t used, std::size_t limit) {
    const gui::ThemePalette& theme = ui.themed_text_style();
    const gui::Color colour = used > limit                                ? theme.error
                              : used > saturating_sub(limit, few_biquads) ? theme.warning
                                                                          : theme.text_muted;
    gui::status_badge(ui, trf("Biquads: {}/{}", "Biquads\u00a0: {}/{}", used, limit), colour);
}

bool add_filter_button(gui::Ui& ui, const app::FilterChain& chain, std::size_t used, app::BiquadBudget limit) {
    const bool allowed = app::can_add_filter(used, limit);
    const bool clicked =
        gui::tinted_button(ui, tr("+ Add Filter", "+ Ajouter un filtre"), allowed)
            .tooltip(allowed ? tr("Add new IIR filter", "Ajouter un filtre IIR")
                             : trf("Cannot add filter: {} biquad limit reached",
                                   "Impossible d'ajouter un filtre\u00a0: limite de {} biquads atteinte", *limit));
    if (clicked)
        app::add_iir_filter(chain);
    return clicked;
}

bool sort_filters_button(gui::Ui& ui, const app::FilterChain& chain, bool auto_eq_busy) {
    const bool busy = chain.uses_auto_eq() && auto_eq_busy;
    const bool clicked =
        gui::outlined_button(ui, tr("Sort by Frequency", "Trier par fréquence"),
                             !busy && !app::is_sorted_by_frequency(chain.selected_filters()))
            .tooltip(chain.uses_auto_eq()
                         ? tr("Sort the filters by increasing frequency\nThe Auto EQ is not regenerated",
                              "Trier les filtres par fréquence croissante\nL'Auto EQ n'est pas régénéré")
                         : tr("Sort the filters by increasing frequency", "Trier les filtres par fréquence croissante"))
            .disabled_tooltip(
                busy ? tr("Wait for the filters being generated", "Attendez la fin de la génération des filtres")
                     : tr("Already sorted by frequency", "Déjà triés par fréquence"));
    if (clicked)
        app::sort_by_frequency(chain.selected_filters());
    return clicked;
}

bool clone_button(gui::Ui& ui, const app::FilterChain& chain) {
    const bool clicked = gui::outlined_button(ui, tr("Clone from Auto EQ", "Copier depuis l'Auto EQ"))
                             .tooltip(tr("Copy Auto EQ to Manual\n(replaces existing)",
                                         "Copier l'Auto EQ dans l'onglet Manuel\n(remplace les filtres existants)"));
    if (clicked)
        chain.manual.filters = chain.auto_eq.filters;
    return clicked;
}

bool clear_filters_button(gui::Ui& ui, const app::FilterChain& chain) {
    const bool clicked =
        gui::kind_button(ui, gui::StatusKind::Danger, tr("Clear Filters", "Effacer les filtres"))
            .tooltip(chain.uses_auto_eq() ? tr("Remove all non-locked auto-generated filters",
                                               "Supprimer tous les filtres générés qui ne sont pas verrouillés")
                                          : tr("Remove all non-locked filters",
                                               "Supprimer tous les filtres qui ne sont pas verrouillés"));
    if (clicked)
        app::clear_unlocked_filters(chain.selected_filters());
    return clicked;
}

} // namespace

bool iir_window_body(gui::Ui& ui, const IirWindowParts& window, app::FilterSubject subject) {
    const app::FilterChain chain = app::filter_chain(window.project, subject);
    const IirPanelContext context = iir_panel_context(window, subject);
    const bool generated_by_itself = chain.auto_eq.params.auto_generate;

    iir_heading(ui, window.project, subject);
    const bool reordered = calculation_order_row(ui, chain.cor, context.help);
    const bool switched = iir_tab_strip(ui, chain, context.help);
    engine::AutoEqRequest request;
    const bool room_modes = chain.auto_eq.params.room_modes;
    if (chain.uses_auto_eq())
        request = auto_eq_card_content(ui, chain.auto_eq, context);
    if (chain.auto_eq.params.room_modes != room_modes)
        window.editing.changed |= app::room_modes_switched();
    request.changed |= reordered || switched;
    gui::themed_scroll_body(ui, [&] { iir_filter_list_card(ui, chain, context, request); });

    // Switching it off changes no curve, but is an edit to be saved and undone.
    window.editing.edit_reported |= chain.auto_eq.params.auto_generate != generated_by_itself;
    request_auto_eq(window, subject, request);
    return request.open_target_window;
}

void iir_window_footer(gui::Ui& ui, const IirWindowParts& window, app::FilterSubject subject) {
    const app::FilterChain chain = app::filter_chain(window.project, subject);
    const IirPanelContext context = iir_panel_context(window, subject);
    const std::size_t used = app::biquads_used(chain.selected_filters());
    if (context.biquad_limit)
        biquad_badge(ui, used, *context.biquad_limit);
    bool changed = add_filter_button(ui, chain, used, context.biquad_limit);
    changed |= sort_filters_button(ui, chain, context.auto_eq_busy);
    if (!chain.uses_auto_eq())
        changed |= clone_button(ui, chain);
    changed |= clear_filters_button(ui, chain);
    request_auto_eq(window, subject, {.changed = changed});
}

} // namespace korvel::ui
