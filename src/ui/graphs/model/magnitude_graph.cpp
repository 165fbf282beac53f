#include "base/language.h"
#include "dsp/design/correction_stages.h"
#include "engine/rebuild/spl_level.h"
#include "ui/graphs/model/frequency_curves.h"
#include "ui/graphs/model/room_overlay.h"

namespace korvel::ui {
namespace {

using engine::CurveKind;
using gui::Color;
using project::DisplayMode;

/// How a curve of the CTA-2034 set is drawn, and what the read-out calls it.
struct DirectivityLook {
    CurveKind kind;
    Text full_name;
    Color color;
    gui::LineStyle style;
};

constexpr gui::LineStyle standard = gui::dashed(10);
constexpr gui::LineStyle revised = gui::dotted(6);
constexpr Color directivity_index_on_light = Color::rgb(200, 180, 0);

// clang-format off
constexpr DirectivityLook directivity_looks[] = {
    {CurveKind::ListeningWindow, {"Listening Window", "Fenêtre d'écoute"}, Color::rgb(65, 105, 225), standard},
    {CurveKind::EarlyReflections, {"Early Reflections", "Premières réflexions"}, Color::rgb(147, 51, 234), standard},
    {CurveKind::SoundPower, {"Sound Power", "Puissance acoustique"}, Color::rgb(0, 150, 136), standard},
    {CurveKind::PredictedInRoom, {"Predicted In-Room Response", "Réponse prédite en pièce"},
     Color::rgb(210, 4, 45), standard},
    {CurveKind::DirectivityIndex, {"Directivity Index", "Indice de directivité"}, Color::rgb(220, 200, 0), {}},
    {CurveKind::EarlyReflectionsDi, {"Early Reflections DI", "DI des premières réflexions"},
     Color::rgb(255, 140, 0), {}},
    {CurveKind::PredictedInRoomRevised, {"Predicted In-Room Response, revised", "Réponse prédite en pièce, révisée"},
     Color::rgb(210, 4, 45), revised},
    {CurveKind::EarlyPredictedInRoomRevised, {"Early In-Room Response, revised", "Réponse précoce en pièce, révisée"},
     Color::rgb(150, 0, 90), revised},
    {CurveKind::SoundPowerRevised, {"Sound Power, revised", "Puissance acoustique, révisée"}, Color::rgb(0, 150, 136),
     revised},
    {CurveKind::FloorBounce, {"Early Reflections, floor bounce", "Premières réflexions, rebond au sol"},
     Color::rgb(120, 60, 200), revised},
    {CurveKind::CeilingBounce, {"Early Reflections, ceiling bounce", "Premières réflexions, rebond au plafond"},
     Color::rgb(190, 110, 245), revised},
    {CurveKind::FrontWallBounce, {"Early Reflections, front wall", "Premières réflexions, mur avant"},
     Color::rgb(80, 120, 230), revised},
    {CurveKind::SideWallBounce, {"Early Reflections, side walls", "Premières réflexions, murs latéraux"},
     Color::rgb(200, 60, 170), revised},
    {CurveKind::RearWallBounce, {"Early Reflections, rear wall", "Premières réflexions, mur arrière"},
     Color::rgb(110, 110, 140), revised},
};
// clang-format on

const DirectivityLook* directivity_look(CurveKind kind) {
    const auto found = std::ranges::find(directivity_looks, kind, &DirectivityLook::kind);
    return found != std::end(directivity_looks) ? found : nullptr;
}

gui::Line magnitude_look(const GraphSources& sources, std::size_t slot) {
    gui::Line look = sources.look(slot);
    if (const DirectivityLook* fixed = directivity_look(sources.curves.slots[slot].kind)) {
        const bool too_pale = fixed->kind == CurveKind::DirectivityIndex && !sources.dark;
        look.color = too_pale ? directivity_index_on_light : fixed->color;
        look.style = fixed->style;
    }
    return look;
}

bool has_crossovers(const GraphSources& sources) {
    const bool fir = std::ranges::any_of(sources.project.drivers(), [](const project::Driver& driver) {
        return driver.enabled && (driver.has_lp_filter || driver.has_hp_filter);
    });
    return (sources.mode != DisplayMode::IirFilters && fir) ||
           (sources.mode != DisplayMode::FirFilters && engine::has_active_filter_of_kind(sources.project));
}

/// The automatic range, and the level at which a directivity index of 0 dB is drawn in it.
struct LevelScale {
    gui::PlotRange range;
    double di_offset_db;
};

LevelScale level_scale(const GraphSources& sources) {
    gui::PlotRange levels;
    for (const engine::CurveSlot& slot : sources.curves.slots)
        if (sources.shows(slot) && !engine::is_directivity_index(slot.kind))
            levels.include(frequency_curve(sources, slot.resp_pts, ValueScale::Decibels)->bounds().y);

    if (sources.shows_speakers()) {
        const double top = std::max(-50.0, levels.max);
        const double bottom = top - sources.settings.speakers_mag_range_db;
        return {{bottom, top + 5}, bottom + 10};
    }
    constexpr double headroom = 1.5;
    const double top = std::max(10.0, headroom * levels.max);
    const double bottom =
        has_crossovers(sources) ? sources.settings.filters_mag_lower_bound_db : std::min(-5.0, headroom * levels.min);
    return {{bottom, top}, top - 20};
}

/// Whether every measured driver's levels are in dB SPL.
bool levels_are_spl(const GraphSources& sources) {
    bool any = false;
    for (const project::Driver& driver : sources.project.drivers()) {
        const bool measured =
            std::ranges::any_of(driver.measurements, [](const project::OffAxisMeasurement& measurement) {
                return !measurement.raw_spk_ir.empty();
            });
        if (!driver.enabled || !measured)
            continue;
        if (!engine::levels_are_spl(driver))
            return false;
        any = true;
    }
    return any && sources.shows_speakers();
}

/// Tells whether the user works in a filter's window or in that of its target.
struct TargetFocus {
    const GraphSources& sources;

    bool on_filter(app::FilterWindow window) const {
        return sources.view.focused_filter_window == window &&
               app::filter_window_active(sources.project, sources.windows, window);
    }
    bool on_target(app::TargetCurveWindowKind window, bool open) const {
        return open && sources.view.focused_target_window == window;
    }
};

void add_target(Graph& graph, dsp::CurveView level_db, std::string name, Color color) {
    constexpr gui::PlotRange any_frequency{std::numeric_limits<double>::min(), std::numeric_limits<double>::max()};
    graph.add(std::make_shared<const gui::PlotCurve>(log_frequency_points(level_db, any_frequency)),
              {.name = std::move(name), .color = color, .width = 2});
}

void add_targets(Graph& graph, const GraphSources& sources) {
    using Filter = app::FilterWindowKind;
    using Target = app::TargetCurveKind;
    constexpr Color iir_colour = Color::rgb(100, 150, 255);
    constexpr Color correction_colour = Color::rgb(76, 175, 80);
    const std::string iir_name = tr("IIR Target", "Cible IIR");
    const std::string correction_name = tr("Correction Target", "Cible de correction");

    const project::Project& project = sources.project;
    const app::TargetCurveWindows& open = sources.windows.target_curve_windows;
    const TargetFocus focus{sources};
    const std::span drivers = project.drivers().first(std::min(project.drivers().size(), project::max_drivers));
    const auto numbered = [&](const std::string& name, std::size_t index) {
        return drivers.size() == 1 ? name : sformat("{} {}", name, index + 1);
    };

    const auto& driver_targets = sources.auto_eq_targets.auto_eq_target_pts;
    for (std::size_t i = 0; i < std::min(drivers.size(), driver_targets.size()); ++i)
        if ((focus.on_filter({Filter::Iir, i}) && drivers[i].uses_auto_eq()) ||
            focus.on_target({Target::DriverAutoEq, i}, open.driver_auto_eq_open[i]))
            add_target(graph, driver_targets[i], numbered(iir_name, i), iir_colour);
    if ((focus.on_filter({Filter::GlobalIir}) && project.iir_filter_tab == project::auto_eq_tab) ||
        focus.on_target({Target::GlobalAutoEq}, open.global_auto_eq_open))
        add_target(graph, sources.auto_eq_targets.global_auto_eq_target_pts, iir_name, iir_colour);

    for (std::size_t i = 0; i < drivers.size(); ++i)
        if (drivers[i].cor.mag_enabled && drivers[i].corr_display &&
            (focus.on_filter({Filter::Correction, i}) ||
             focus.on_target({Target::DriverFirCorrection, i}, open.driver_fir_correction_open[i])))
            add_target(graph, drivers[i].corr_display->magnitude.overlay, numbered(correction_name, i),
                       correction_colour);
    if (const auto& design = sources.totals.global_cor_design_outputs;
        project.global_cor.mag_enabled && design &&
        (focus.on_filter({Filter::GlobalCorrection}) ||
         focus.on_target({Target::GlobalFirCorrection}, open.global_fir_correction_open)))
        add_target(graph, design->magnitude.overlay, correction_name, correction_colour);
}

std::string magnitude_hover_label(const GraphSources& sources, double di_offset_db, const gui::PlotHover& hover) {
    const DirectivityLook* directivity = hover.tag ? directivity_look(sources.curves.slots[*hover.tag].kind) : nullptr;
    const std::string_view name = directivity ? directivity->full_name : hover.name;
    const double freq_hz = frequency_at(hover.point);
    if (directivity && engine::is_directivity_index(directivity->kind))
        return trf("{}\nFreq: {:.0} Hz\nDI: {:.1} dB", "{}\nFréq\u00a0: {:.0} Hz\nDI\u00a0: {:.1} dB", name, freq_hz,
                   hover.point.y - di_offset_db);
    gui::PlotHover named = hover;
    named.name = name;
    return level_hover_label(sources, named);
}

} // namespace

Graph magnitude_plot_lines(const GraphSources& sources) {
    const LevelScale scale = level_scale(sources);
    Graph graph{
        .title = trf("Frequency Responses ({})", "Réponses en fréquence ({})", sources.curves.title),
        // French keeps "Magnitude", as the Graphs menu and the directivity plots do: "Amplitude" names the impulse
        // responses' plot under this one.
        .y_axis = gui::value_axis(levels_are_spl(sources) ? tr("Magnitude [dB SPL]", "Magnitude [dB SPL]")
                                                          : tr("Magnitude [dB]", "Magnitude [dB]")),
        .automatic_y = scale.range,
        .readout = std::bind_front(magnitude_hover_label, std::cref(sources), scale.di_offset_db),
    };
    for (const bool sums : {false, true}) {
        for (std::size_t index = 0; index < sources.curves.slots.size(); ++index) {
            const engine::CurveSlot& slot = sources.curves.slots[index];
            if ((slot.kind == CurveKind::Sum) != sums || !sources.shows(slot))
                continue;
            graph.add(engine::is_directivity_index(slot.kind)
                          ? frequency_curve(sources, slot.resp_pts, ValueScale::AsIs, scale.di_offset_db)
                          : frequency_curve(sources, slot.resp_pts, ValueScale::Decibels),
                      magnitude_look(sources, index));
        }
    }
    if (const auto raw = raw_preview(sources))
        graph.add(frequency_curve(sources, raw->magnitude, ValueScale::Decibels), raw->look);
    if (sources.shows_speakers())
        add_targets(graph, sources);
    add_room_overlay(graph, sources);
    return graph;
}

} // namespace korvel::ui
