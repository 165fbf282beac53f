#include "ui/graphs/model/room_overlay.h"

#include "acoustics/room/modal_filters.h"
#include "acoustics/room/room_texts.h"
#include "base/language.h"

#include <cmath>

namespace korvel::ui {
namespace {

constexpr double hover_match = 0.012;
constexpr gui::Color mode_colour = gui::Color::rgb(230, 150, 30);
constexpr gui::Color schroeder_colour = gui::Color::rgb(50, 175, 165);
constexpr gui::Color boundary_colour = gui::Color::rgb(170, 110, 230);

bool near(double mark_hz, double freq_hz) {
    return std::abs(mark_hz / freq_hz - 1.0) < hover_match;
}

} // namespace

std::optional<RoomOverlay> room_overlay_data(const GraphSources& sources) {
    const project::Project& project = sources.project;
    if (!project.is_room_calibration() || !sources.shows_speakers() || !sources.room_analysis)
        return std::nullopt;
    const bool modes = project.show_room_modes;
    const bool boundary = project.show_boundary_interference;
    const bool schroeder = project.show_schroeder && project.room_geometry.dimensions_m;
    if (!modes && !boundary && !schroeder)
        return std::nullopt;

    RoomOverlay overlay{.analysis = sources.room_analysis, .show_modes = modes, .show_boundary_interference = boundary};
    if (schroeder)
        if (const auto frequency = acoustics::schroeder_frequency(*sources.room_analysis, project.room_geometry))
            overlay.schroeder_hz = frequency->freq_hz;
    if (boundary)
        overlay.dips = acoustics::boundary_dips(*sources.room_analysis, project.room_geometry);
    if ((modes && !overlay.analysis->modes.empty()) || (boundary && !overlay.dips.empty()) || overlay.schroeder_hz)
        return overlay;
    return std::nullopt;
}

void room_modes_overlay(Graph& graph, const RoomOverlay& overlay) {
    if (overlay.show_modes) {
        const std::optional<double> room_t20 = acoustics::room_mid_t20(*overlay.analysis);
        const std::string name = tr("Room modes", "Modes de la pièce");
        for (const acoustics::RoomMode& mode : overlay.analysis->modes) {
            const bool rings = room_t20 && acoustics::rings_longer_than_room(mode, *room_t20);
            graph.verticals.push_back({gui::frequency_axis_x(mode.freq_hz),
                                       {.name = name,
                                        .color = mode_colour,
                                        .width = rings ? 1.5f : 1.0f,
                                        .style = rings ? gui::dashed(6) : gui::dotted(4)}});
        }
    }
    if (overlay.schroeder_hz)
        graph.verticals.push_back({gui::frequency_axis_x(*overlay.schroeder_hz),
                                   {.name = tr("Schroeder frequency", "Fréquence de Schroeder"),
                                    .color = schroeder_colour,
                                    .width = 2.0f,
                                    .style = gui::dashed(8)}});
    if (overlay.show_boundary_interference)
        for (const acoustics::BoundaryDip& dip : overlay.dips)
            graph.verticals.push_back({gui::frequency_axis_x(dip.freq_hz),
                                       {.name = tr("Boundary interference", "Interférence de bord"),
                                        .color = boundary_colour,
                                        .width = 2.5f,
                                        .style = gui::dashed(10)}});
}

std::string room_overlay_hover_text(const RoomOverlay& overlay, double x) {
    const double freq = gui::frequency_at_axis_x(x);
    std::string text;
    if (overlay.show_modes) {
        const acoustics::RoomMode* closest = nullptr;
        for (const acoustics::RoomMode& mode : overlay.analysis->modes)
            if (near(mode.freq_hz, freq) &&
                (!closest || std::abs(mode.freq_hz - freq) < std::abs(closest->freq_hz - freq)))
                closest = &mode;
        if (closest)
            text += "\n" + tr(acoustics::mode_line_text(*closest, acoustics::room_mid_t20(*overlay.analysis)));
    }
    if (overlay.show_boundary_interference)
        for (const acoustics::BoundaryDip& dip : overlay.dips)
            if (near(dip.freq_hz, freq)) {
                text += trf("\nBoundary interference {:.0} Hz: {:.0} dB at every position",
                            "\nInterférence de bord {:.0} Hz\u00a0: {:.0} dB à toutes les positions", dip.freq_hz,
                            -dip.depth_db);
                break;
            }
    if (overlay.schroeder_hz && near(*overlay.schroeder_hz, freq))
        text += "\n" + tr(acoustics::schroeder_line_text(*overlay.schroeder_hz));
    return text;
}

void add_room_overlay(Graph& graph, const GraphSources& sources) {
    std::optional<RoomOverlay> overlay = room_overlay_data(sources);
    if (!overlay)
        return;
    room_modes_overlay(graph, *overlay);
    graph.readout = [readout = std::move(graph.readout), overlay = std::move(*overlay)](const gui::PlotHover& hover) {
        return readout(hover) + room_overlay_hover_text(overlay, hover.point.x);
    };
}

} // namespace korvel::ui
