#include "ui/directivity_analysis/directivity_window.h"

#include "acoustics/geometry/measurement_frame.h"
#include "app/analysis_ranges.h"
#include "app/frame_requests.h"
#include "base/clock.h"
#include "base/format.h"
#include "base/language.h"
#include "base/log.h"
#include "gui/gui.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/directivity_analysis/overlay_section.h"
#include "ui/directivity_analysis/sonogram_section.h"
#include "ui/fields/ordered_ends.h"
#include "ui/hosting/window_hosting.h"

#include <array>
#include <cmath>

namespace korvel::ui {
namespace {

using project::DirectivitySonogramSettings;
using project::DirectivityTab;
using project::SonogramNormalization;

constexpr std::array<gui::Option<DirectivityTab>, 2> tabs{
    {{DirectivityTab::Sonogram, {"Sonogram", "Sonogramme"}},
     {DirectivityTab::OverlayPlot, {"Overlay Plot", "Superposition"}}}};

constexpr std::array<gui::Option<SonogramNormalization>, 4> normalizations{
    {{SonogramNormalization::GlobalMax, {"Global max.", "Max. global"}},
     {SonogramNormalization::NormalizeTo0deg, {"Normalize to 0°", "Normaliser à 0°"}},
     {SonogramNormalization::NormalizeToOnAxis, {"Normalize to 0° (per freq)", "Normaliser à 0° (par fréq.)"}},
     {SonogramNormalization::NormalizeToAvgOnAxis,
      {"Normalize to ±10° avg (per freq)", "Normaliser à la moy. ±10° (par fréq.)"}}}};

constexpr float row_gap = 8;
/// A sonogram's heading, its plot of at least 250 points and its frequency axis.
constexpr float least_row_height = 300;

std::string colour_range_hover(const project::Settings& settings) {
    const std::string first =
        settings.sonogram_highlight_clipping
            ? tr("The levels the colours span: those above show in off-white, those below in the coldest colour.",
                 "Les niveaux que couvrent les couleurs\u00a0: ceux au-dessus s'affichent en blanc cassé, ceux en "
                 "dessous dans la couleur la plus froide.")
            : tr("The levels the colours span: those above show in the hottest colour, those below in the coldest.",
                 "Les niveaux que couvrent les couleurs\u00a0: ceux au-dessus s'affichent dans la couleur la plus "
                 "chaude, ceux en dessous dans la plus froide.");
    return first + " " +
           trf("The magnitudes are clamped to {:.0} dB (Settings > Graphs).",
               "Les magnitudes sont limitées à {:.0} dB (Réglages > Graphes).", settings.sonogram_lower_bound_db);
}

/// The rows of the toolbar that steer the sonograms; true when the sonograms must be made again.
bool sonogram_items(gui::Ui& ui, gui::Toolbar& toolbar, const DirectivityWindowContext& context) {
    DirectivitySonogramSettings& settings = context.sonogram;
    bool stale = false;
    toolbar.item([&] {
        const std::string hover = colour_range_hover(context.settings);
        const std::string_view anchor = "directivity-analysis#colormap-range-controls";
        ui.label(tr("Colormap range:", "Plage de couleurs\u00a0:")).on_hover_help(hover, anchor);
        const EndFields levels = ordered_end_fields(ui, app::analysis_level_ends, settings.sonogram_display_min_db,
                                                    settings.sonogram_display_max_db, {.unit = gui::FieldUnit::Db}, 1);
        levels.low.on_hover_help(hover, anchor);
        levels.high.on_hover_help(hover, anchor);
        stale |= levels.changed();
        if (gui::button(ui, tr("Reset", "Réinit."))
                .tooltip(tr("Reset to the configured magnitude lower bound.",
                            "Réinitialiser à la borne inférieure de magnitude configurée."))) {
            settings.sonogram_display_min_db = context.settings.sonogram_lower_bound_db;
            settings.sonogram_display_max_db = 0.0;
            stale = true;
        }
    });
    toolbar.item([&] {
        const std::string_view hover =
            tr("0 dB is the reference level: the strongest level up to 20 kHz, anywhere (Global max.) or at 0° "
               "(Normalize to 0°), or at each frequency its level at 0° or its average from -10° to +10° (per freq). "
               "The sonogram opens with the mode set in Settings > Graphs.",
               "0 dB est le niveau de référence\u00a0: le niveau le plus fort jusqu'à 20 kHz, n'importe où (Max. "
               "global) ou à 0° (Normaliser à 0°), ou à chaque fréquence son niveau à 0° ou sa moyenne de -10° à +10° "
               "(par fréq.). Le sonogramme s'ouvre avec le mode réglé dans Réglages > Graphes.");
        const std::string_view anchor = "directivity-analysis#normalization-mode";
        ui.label(tr("Normalization:", "Normalisation\u00a0:")).on_hover_help(hover, anchor);
        stale |= gui::choice(ui, "normalization_combo", settings.sonogram_normalization, normalizations)
                     .on_hover_help(hover, anchor)
                     .changed;
    });
    toolbar.item([&] {
        ui.label(tr("Frequency:", "Fréquence\u00a0:"));
        bool changed = ordered_end_fields(ui, app::analysis_frequency_ends, settings.freq_min_hz, settings.freq_max_hz,
                                          {.unit = gui::FieldUnit::Hz}, 50)
                           .changed();
        ui.space(6);
        ui.label(tr("Angle:", "Angle\u00a0:"));
        changed |= gui::numeric_field(ui, settings.sonogram_angle_limit_deg,
                                      {.min = app::sonogram_angle_limit_range_deg.min,
                                       .max = app::sonogram_angle_limit_range_deg.max,
                                       .speed = 1,
                                       .suffix = "°",
                                       .prefix = "±"})
                       .changed;
        if (gui::button(ui, tr("Reset", "Réinit."))
                .tooltip(trf("Reset to the Settings > Graphs > Frequency Axis values ({:.0} Hz / {:.0} Hz) and the "
                             "full angle range.",
                             "Réinitialiser aux valeurs de Réglages > Graphes > Axe des fréquences ({:.0} Hz / {:.0} "
                             "Hz) et à toute la plage angulaire.",
                             context.settings.freq_axis_min_hz, context.settings.freq_axis_max_hz))) {
            settings.freq_min_hz = context.settings.freq_axis_min_hz;
            settings.freq_max_hz = context.settings.freq_axis_max_hz;
            settings.sonogram_angle_limit_deg = 180.0;
            changed = true;
        }
        // Both plots show the new range from the next frame.
        if (changed) {
            context.window.horizontal_sonogram = {};
            context.window.vertical_sonogram = {};
            if (context.project.sync_x_axis)
                context.shared_x_bounds.reset();
        }
        stale |= changed;
    });
    return stale;
}

/// Two rows of equal height, one above the other, which scroll when the window is too low for both to show whole.
void equal_rows(gui::Ui& ui, const std::function<void(std::size_t)>& row) {
    const float height = std::max(least_row_height, (ui.available_height() - row_gap) / 2);
    gui::themed_scroll_body(ui, [&] {
        for (std::size_t i = 0; i < 2; ++i) {
            if (i > 0)
                ui.gap(row_gap);
            ui.container({.width = ui.available_width(), .height = height}, [&] { row(i); });
        }
    });
}

void directivity_body(gui::Ui& ui, const DirectivityWindowContext& context) {
    app::DirectivityWindow& window = context.window;
    DirectivitySonogramSettings& settings = context.sonogram;
    std::optional<app::AxisRange>* const shared_x = context.project.sync_x_axis ? &context.shared_x_bounds : nullptr;
    gui::ui_section_heading(
        ui, tr("Directivity Analysis", "Analyse de directivité"),
        acoustics::calculation_distance_label(context.project.speaker_geometry.calculation_distance_mm));
    const bool has_driver = !window.driver.empty();
    gui::themed_card(ui, [&] {
        ui.with_id("directivity_toolbar", [&] {
            gui::toolbar_flow_layout(ui, [&](gui::Toolbar& toolbar) {
                toolbar.item([&] { gui::segmented(ui, settings.active_tab, tabs); });
                if (has_driver && settings.active_tab == DirectivityTab::Sonogram &&
                    sonogram_items(ui, toolbar, context))
                    app::mark_sonogram_stale(window, context.frames.clock, false);
            });
        });
    });
    ui.gap();
    if (!has_driver) {
        ui.label(tr("(no virtual driver cached)", "(aucun HP virtuel en cache)"));
        return;
    }
    const std::shared_ptr<const engine::Sonograms> sonograms = window.sonograms;
    if (settings.active_tab == DirectivityTab::Sonogram) {
        if (!sonograms) {
            gui::ui_hint_label(ui, tr("Computing the sonograms…", "Calcul des sonogrammes…"));
            return;
        }
        equal_rows(ui, [&](std::size_t index) {
            const bool horizontal = index == 0;
            const std::optional<engine::SonogramImage>& image =
                horizontal ? sonograms->horizontal : sonograms->vertical;
            sonogram_section(ui, horizontal, image ? &*image : nullptr, sonograms,
                             horizontal ? sonograms->curves.horizontal : sonograms->curves.vertical, settings,
                             context.settings.sonogram_lower_bound_db,
                             {horizontal ? window.horizontal_sonogram : window.vertical_sonogram, shared_x});
        });
        return;
    }
    // The overlay plots follow the latest responses, whatever sonogram is on show.
    struct Source {
        engine::VirtualDriver driver;
    };
    Source& source = ui.memory<Source>("directivity_overlay_source");
    engine::OrbitCurves& curves = ui.memory<engine::OrbitCurves>("directivity_overlay_curves");
    if (source.driver.size() != window.driver.size() ||
        !std::ranges::equal(source.driver, window.driver, [](const engine::AngleCurve& a, const engine::AngleCurve& b) {
            return a.magnitude_curve.same_buffer(b.magnitude_curve);
        })) {
        source.driver = window.driver;
        curves = engine::orbit_curves(window.driver);
    }
    const OverlayContext overlay{settings,
                                 window.horizontal_overlay,
                                 window.vertical_overlay,
                                 context.settings.sonogram_lower_bound_db,
                                 context.settings.freq_axis_min_hz,
                                 context.settings.freq_axis_max_hz,
                                 shared_x};
    equal_rows(ui, [&](std::size_t index) {
        overlay_section(ui, index == 0, index == 0 ? curves.horizontal : curves.vertical, overlay);
    });
}

/// A time with the unit that suits it, as "17.234567ms".
std::string elapsed_text(double seconds) {
    constexpr std::pair<double, std::string_view> units[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "µs"}};
    for (const auto& [unit, name] : units)
        if (seconds >= unit)
            return user_format("{}{}", seconds / unit, name);
    return user_format("{}ns", std::round(seconds * 1e9));
}

} // namespace

void show_directivity_window(gui::Ui& ui, const WindowHost& host, const DirectivityWindowContext& context) {
    app::DirectivityWindow& window = context.window;
    if (!window.open)
        return;
    const Stopwatch drawing;
    show_window(ui, host, {windows::directivity}, window.open,
                [&] { gui::themed_central_panel(ui, [&] { directivity_body(ui, context); }); });
    if (const double elapsed_s = drawing.seconds(); elapsed_s * 1e3 >= 17)
        log::debug("[Sonogram] Slow frame: {}", elapsed_text(elapsed_s));
}

} // namespace korvel::ui
