#include "ui/room_analysis/room_analysis_window.h"

#include "acoustics/room/modal_filters.h"
#include "acoustics/room/reflections.h"
#include "acoustics/room/room_analysis_cache.h"
#include "acoustics/room/room_findings.h"
#include "app/editing.h"
#include "base/format.h"
#include "base/language.h"
#include "gui/gui.h"
#include "project/project.h"
#include "ui/hosting/window_hosting.h"
#include "ui/room_analysis/room_geometry_editor.h"
#include "ui/room_analysis/room_plots.h"

#include <array>
#include <numbers>

namespace korvel::ui {
namespace {

using acoustics::DecayMetric;
using acoustics::RoomAnalysis;

enum Tab : std::size_t { decay_tab, clarity_tab, reflections_tab, spread_tab, modes_tab, findings_tab };

constexpr std::array<gui::Option<DecayMetric>, 3> metric_options{
    {{DecayMetric::Edt, {"EDT", "EDT"}}, {DecayMetric::T20, {"T20", "T20"}}, {DecayMetric::T30, {"T30", "T30"}}}};

/// What the window remembers between frames.
struct RoomAnalysisView {
    std::size_t tab = decay_tab;
    DecayMetric metric = DecayMetric::T20;
    double band_hz = 500.0;
    std::optional<RoomDisplay> display;
};

std::string band_label(double freq_hz) {
    if (freq_hz >= 1000.0)
        return user_format("{:.0} kHz", freq_hz / 1000.0);
    return freq_hz == std::floor(freq_hz) ? user_format("{:.0} Hz", freq_hz) : user_format("{:.1} Hz", freq_hz);
}

/// A table: a header row, then each row's cells.
void table(gui::Ui& ui, gui::Id id, std::span<const std::string> header,
           const std::vector<std::vector<std::string>>& rows) {
    ui.grid(id, {.spacing = {18, 5}, .striped = true}, [&] {
        for (const std::string& cell : header)
            ui.label(cell, {.bold = true});
        ui.end_row();
        for (const std::vector<std::string>& row : rows) {
            for (const std::string& cell : row)
                ui.label(cell);
            ui.end_row();
        }
    });
}

std::string mean_cell(const std::optional<acoustics::MeanDecay>& mean, std::size_t positions) {
    if (!mean)
        return "–";
    return mean->count == positions ? user_format("{:.2}", mean->time_s)
                                    : user_format("{:.2} ({} / {})", mean->time_s, mean->count, positions);
}

void decay_tab_body(gui::Ui& ui, const RoomAnalysis& analysis, RoomAnalysisView& view) {
    ui.row([&] {
        ui.label(tr("Decay time:", "Temps de décroissance\u00a0:"));
        gui::segmented(ui, view.metric, metric_options);
        ui.space(16);
        ui.label(tr("Band:", "Bande\u00a0:"));
        for (const acoustics::BandSummary& band : analysis.bands)
            if (gui::selectable_value(ui, view.band_hz, band.centre_hz, band_label(band.centre_hz)).changed)
                view.band_hz = band.centre_hz;
    });
    ui.gap();
    decay_plot(ui, analysis, view.metric);
    ui.gap();
    ui.columns(2, [&](std::size_t column) {
        if (column == 0) {
            const std::array<std::string, 4> header{tr("Band", "Bande"), "EDT (s)", "T20 (s)", "T30 (s)"};
            std::vector<std::vector<std::string>> rows;
            for (const acoustics::BandSummary& band : analysis.bands)
                rows.push_back({band_label(band.centre_hz),
                                mean_cell(band.metric(DecayMetric::Edt), analysis.positions.size()),
                                mean_cell(band.metric(DecayMetric::T20), analysis.positions.size()),
                                mean_cell(band.metric(DecayMetric::T30), analysis.positions.size())});
            ui.titled_card(tr("Mean of the positions", "Moyenne des positions"),
                           [&] { table(ui, "decay_means", header, rows); });
        } else {
            ui.titled_card(sformat("{} {}", tr(metric_options[static_cast<std::size_t>(view.metric)].name),
                                   band_label(view.band_hz)),
                           [&] {
                               for (const std::string& line :
                                    decay_time_position_labels(analysis.positions, view.band_hz, view.metric))
                                   ui.label(line);
                           });
        }
    });
}

/// Why a clarity figure reads "–": the response runs too short after the direct sound.
std::string cut_short_text(double after_direct_s) {
    return trf("–: the response runs only {:.0} ms after the direct sound; C50, D50 and Ts need 50 ms, C80 80 ms.",
               "–\u00a0: la réponse ne dure que {:.0} ms après le son direct\u00a0; C50, D50 et Ts demandent 50 ms, "
               "C80 80 ms.",
               std::max(0.0, 1000.0 * after_direct_s));
}

void clarity_tab_body(gui::Ui& ui, const RoomAnalysis& analysis) {
    const std::optional<double> cut_short_s = acoustics::clarity_cut_short_s(analysis);
    if (analysis.clarity.empty()) {
        gui::ui_hint_label(ui, cut_short_s ? trf("No clarity: the response runs only {:.0} ms after the direct sound; "
                                                 "C50, D50 and Ts need 50 ms, C80 80 ms.",
                                                 "Aucune clarté\u00a0: la réponse ne dure que {:.0} ms après le son "
                                                 "direct\u00a0; C50, D50 et Ts demandent 50 ms, C80 80 ms.",
                                                 std::max(0.0, 1000.0 * *cut_short_s))
                                           : tr("No band from 125 Hz stands 20 dB over the noise.",
                                                "Aucune bande à partir de 125 Hz ne dépasse le bruit de 20 dB."));
        return;
    }
    clarity_plot(ui, analysis);
    ui.gap();
    const std::array<std::string, 6> header{tr("Band", "Bande"), "C50 (dB)", "C80 (dB)",
                                            "D50 (%)",           "Ts (ms)",  tr("Positions", "Positions")};
    std::vector<std::vector<std::string>> rows;
    for (const acoustics::ClarityRow& row : analysis.clarity) {
        if (row.mean)
            rows.push_back({band_label(row.centre_hz), user_format("{:+.1}", row.mean->c50_db),
                            !row.mean->c80_db ? std::string("–")
                            : row.c80_count == row.count
                                ? user_format("{:+.1}", *row.mean->c80_db)
                                : user_format("{:+.1} ({} / {})", *row.mean->c80_db, row.c80_count, row.count),
                            user_format("{:.0}", 100.0 * row.mean->d50), user_format("{:.0}", 1000.0 * row.mean->ts_s),
                            sformat("{} / {}", row.count, analysis.positions.size())});
        else
            rows.push_back({band_label(row.centre_hz), "–", "–", "–", "–", "0"});
    }
    ui.titled_card(tr("Clarity (ISO 3382-1), from the direct sound", "Clarté (ISO 3382-1), depuis le son direct"), [&] {
        table(ui, "clarity_table", header, rows);
        if (cut_short_s)
            gui::ui_hint_label(ui, cut_short_text(*cut_short_s));
    });
}

/// Why a position's reflections, or all of them, were not read.
std::string unread_reflections_text(acoustics::ReflectionReading reading) {
    switch (reading) {
    case acoustics::ReflectionReading::Read: break;
    case acoustics::ReflectionReading::TooShort:
        return tr("No reflection read: the response is too short (60 ms after the direct sound needed).",
                  "Aucune réflexion lue\u00a0: la réponse est trop courte (il faut 60 ms après le son direct).");
    case acoustics::ReflectionReading::LacksHighs:
        return tr("No reflection read: the direct sound holds almost nothing above 4 kHz, and is too long to tell its "
                  "copies from it.",
                  "Aucune réflexion lue\u00a0: le son direct ne contient presque rien au-dessus de 4\u00a0kHz, et il "
                  "est trop long pour en distinguer les copies.");
    case acoustics::ReflectionReading::NoDirectSound:
        return tr("No reflection read: the direct sound does not stand out of the decay that follows it.",
                  "Aucune réflexion lue\u00a0: le son direct ne se détache pas de la décroissance qui le suit.");
    }
    return {};
}

void reflections_tab_body(gui::Ui& ui, const RoomAnalysis& analysis, const RoomDisplay& display) {
    if (!analysis.cepstrum) {
        gui::ui_hint_label(ui, tr("No reflection read: the responses are too short (60 ms after the direct sound "
                                  "needed).",
                                  "Aucune réflexion lue\u00a0: les réponses sont trop courtes (il faut 60 ms après le "
                                  "son direct)."));
        return;
    }
    cepstrum_plot(ui, display);
    ui.gap();
    ui.columns(2, [&](std::size_t column) {
        if (column == 0) {
            // With several positions, each row says how many of those that read copies hold it.
            const std::size_t reading = acoustics::positions_reading_copies(analysis.positions);
            std::vector<std::string> header{tr("Delay (ms)", "Retard (ms)"), tr("Farther (m)", "Plus loin (m)"),
                                            tr("Level", "Niveau")};
            if (reading > 1)
                header.push_back(tr("Positions", "Positions"));
            std::vector<std::vector<std::string>> rows;
            for (const acoustics::ReflectedCopy& peak : display.peaks) {
                std::vector<std::string>& row = rows.emplace_back(std::vector<std::string>{
                    user_format("{:.2}", peak.delay_s * 1000.0), user_format("{:.2}", peak.delay_s * 343.0),
                    user_format("{:+.2}", peak.level)});
                if (reading > 1)
                    row.push_back(sformat("{} / {}", peak.positions, reading));
            }
            ui.titled_card(tr("Reflections, read in the responses", "Réflexions, lues dans les réponses"), [&] {
                if (analysis.reflection_reading != acoustics::ReflectionReading::Read)
                    gui::ui_hint_label(ui, unread_reflections_text(analysis.reflection_reading));
                else if (rows.empty())
                    gui::ui_hint_label(ui, tr("No reflection of 0.1 or more.", "Aucune réflexion de 0,1 ou plus."));
                else
                    table(ui, "reflections", header, rows);
            });
        } else {
            ui.titled_card(tr("Reflection-free zone", "Zone sans réflexion"), [&] {
                for (const acoustics::PositionAnalysis& position : analysis.positions) {
                    if (position.reflection_reading != acoustics::ReflectionReading::Read)
                        ui.label(trf("{}: {}", "{}\u00a0: {}", position.name,
                                     unread_reflections_text(position.reflection_reading)));
                    else if (!position.first_reflection)
                        ui.label(trf("{}: none within 20 dB in 20 ms", "{}\u00a0: aucune à 20 dB près en 20 ms",
                                     position.name));
                    else
                        ui.label(trf("{}: {:.2} ms, {:.0} dB under the direct sound, {:.2} m farther",
                                     "{}\u00a0: {:.2} ms, {:.0} dB sous le son direct, {:.2} m plus loin",
                                     position.name, position.first_reflection->delay_s * 1000.0,
                                     -position.first_reflection->level_db, position.first_reflection->delay_s * 343.0));
                }
            });
        }
    });
}

void spread_tab_body(gui::Ui& ui, const RoomDisplay& display) {
    if (display.spread.empty()) {
        gui::ui_hint_label(
            ui, tr("The spread needs two positions or more.", "La dispersion demande au moins deux positions."));
        return;
    }
    gui::ui_hint_label(ui,
                       tr("Each position's level in 1/6 octave, set to 0 dB from 200 Hz to 2 kHz: where they differ "
                          "much, a correction of their average fits none of them.",
                          "Le niveau de chaque position au 1/6 d'octave, ramené à 0 dB de 200 Hz à 2 kHz\u00a0: là "
                          "où elles diffèrent beaucoup, une correction de leur moyenne ne convient à aucune."));
    spread_plot(ui, display);
}

void modes_tab_body(gui::Ui& ui, const RoomAnalysis& analysis, const RoomDisplay& display,
                    const project::RoomGeometry& geometry) {
    const std::optional<acoustics::SchroederFrequency> schroeder = acoustics::schroeder_frequency(analysis, geometry);
    modes_plot(ui, display, schroeder);
    ui.gap();
    const std::optional<double> room_t20 = acoustics::room_mid_t20(analysis);
    ui.row([&] {
        ui.label(room_t20 ? trf("The room above its modes: T20 {:.2} s.",
                                "La pièce au-dessus de ses modes\u00a0: T20 {:.2} s.", *room_t20)
                          : tr("The room's T20 above its modes is unknown.",
                               "Le T20 de la pièce au-dessus de ses modes est inconnu."));
        if (schroeder)
            ui.label(trf("Schroeder frequency {:.0} Hz (the room's {:.0} m³).",
                         "Fréquence de Schroeder {:.0} Hz (les {:.0} m³ de la pièce).", schroeder->freq_hz,
                         schroeder->volume_m3));
    });
    const std::array<std::string, 5> header{tr("Frequency (Hz)", "Fréquence (Hz)"), "T60 (s)", "Q",
                                            tr("Level (dB)", "Niveau (dB)"),
                                            tr("Rings longer than the room", "Résonne plus que la pièce")};
    std::vector<std::vector<std::string>> rows;
    for (const acoustics::RoomMode& mode : analysis.modes)
        rows.push_back(
            {user_format("{:.1}", mode.freq_hz), user_format("{:.2}", mode.t60_s),
             user_format("{:.0}", std::numbers::pi * mode.freq_hz * mode.t60_s / 6.907755278982138),
             format_decimals(0, mode.level_db),
             room_t20 && acoustics::rings_longer_than_room(mode, *room_t20) ? tr("yes", "oui") : tr("no", "non")});
    ui.titled_card(
        tr("Modes under 250 Hz, fitted on all positions", "Modes sous 250 Hz, ajustés sur toutes les positions"), [&] {
            if (rows.empty())
                gui::ui_hint_label(ui, tr("None found.", "Aucun trouvé."));
            else
                table(ui, "modes_table", header, rows);
        });
}

void findings_tab_body(gui::Ui& ui, const RoomAnalysisWindowContext& context, const RoomAnalysis& analysis) {
    ui.columns(2, [&](std::size_t column) {
        if (column == 0) {
            ui.titled_card(tr("Findings", "Constats"), [&] {
                const std::vector<acoustics::RoomFinding> findings =
                    acoustics::describe_room_findings(analysis, context.project.room_geometry);
                if (findings.empty())
                    gui::ui_hint_label(ui, tr("Nothing found.", "Rien de notable."));
                for (const acoustics::RoomFinding& finding : findings) {
                    ui.label(finding.title, {.bold = true});
                    ui.label(finding.text);
                    ui.gap(6);
                }
            });
        } else {
            ui.titled_card(tr("The room", "La pièce"), [&] {
                gui::ui_hint_label(
                    ui, tr("The dimensions name the axial modes and give the Schroeder frequency; the "
                           "loudspeaker's distances give its boundary interference.",
                           "Les dimensions nomment les modes axiaux et donnent la fréquence de "
                           "Schroeder\u00a0; les distances de l'enceinte donnent ses interférences de bord."));
                ui.gap();
                if (room_geometry_editor(ui, context.project.room_geometry))
                    context.editing.edit_reported = true;
            });
        }
    });
}

void room_analysis_panel(gui::Ui& ui, const RoomAnalysisWindowContext& context,
                         const acoustics::SharedRoomAnalysis& analysis, bool computing, RoomAnalysisView& view) {
    if (!analysis) {
        gui::ui_hint_label(ui, computing ? tr("Analysing the room…", "Analyse de la pièce…")
                                         : tr("No enabled measurement has an impulse response.",
                                              "Aucune mesure active n'a de réponse impulsionnelle."));
        return;
    }
    if (!view.display || view.display->analysis != analysis)
        view.display = room_display(analysis);
    ui.row([&] {
        gui::tab_bar(ui, view.tab,
                     {tr("Decay times", "Temps de décroissance"), tr("Clarity", "Clarté"),
                      tr("Reflections", "Réflexions"), tr("Spread", "Dispersion"), tr("Modes", "Modes"),
                      tr("Findings and room", "Constats et pièce")});
        if (computing)
            gui::ui_hint_label(ui, tr("Updating…", "Mise à jour…"));
    });
    ui.scroll_area("room_analysis_scroll", [&] {
        switch (view.tab) {
        case decay_tab: decay_tab_body(ui, *analysis, view); break;
        case clarity_tab: clarity_tab_body(ui, *analysis); break;
        case reflections_tab: reflections_tab_body(ui, *analysis, *view.display); break;
        case spread_tab: spread_tab_body(ui, *view.display); break;
        case modes_tab: modes_tab_body(ui, *analysis, *view.display, context.project.room_geometry); break;
        default: findings_tab_body(ui, context, *analysis);
        }
    });
}

} // namespace

std::vector<std::string> decay_time_position_labels(std::span<const acoustics::PositionAnalysis> positions,
                                                    double band_hz, DecayMetric metric) {
    std::vector<std::string> lines;
    for (const acoustics::PositionAnalysis& position : positions) {
        const acoustics::BandResult* band = position.band(band_hz);
        std::string text;
        if (!band) {
            text = tr("no band", "pas de bande");
        } else {
            const acoustics::DecayTime& time = band->metric(metric);
            switch (time.status) {
            case acoustics::DecayStatus::Valid:
                text = trf("{:.2} s (the band {:.0} dB over the noise)",
                           "{:.2} s (la bande {:.0} dB au-dessus du bruit)", time.time_s, band->margin_db);
                if (metric == DecayMetric::T30 && band->metric(DecayMetric::T20).has_time())
                    text += trf(", curvature {:+.0} %", ", courbure {:+.0} %",
                                100.0 * (time.time_s / band->metric(DecayMetric::T20).time_s - 1.0));
                break;
            case acoustics::DecayStatus::Lengthened:
                text = trf("{:.2} s, lengthened by the band filter (too short for its band)",
                           "{:.2} s, allongé par le filtre de bande (trop court pour sa bande)", time.time_s);
                break;
            case acoustics::DecayStatus::TooLittleRange:
                text = trf("none: the band is {:.1} dB over the noise, {:.0} dB needed",
                           "aucun\u00a0: la bande est {:.1} dB au-dessus du bruit, {:.0} dB nécessaires",
                           time.shown_margin_db(), time.needed_db);
                break;
            case acoustics::DecayStatus::ResponseEnds:
                text = trf("none: the response ends before the decay reaches {:.0} dB",
                           "aucun\u00a0: la réponse s'arrête avant que la décroissance n'atteigne {:.0} dB",
                           time.reached_db);
                break;
            }
        }
        lines.push_back(trf("{}: {}", "{}\u00a0: {}", position.name, text));
    }
    return lines;
}

void show_room_analysis_window(gui::Ui& ui, const WindowHost& host, const RoomAnalysisWindowContext& context) {
    bool& open = context.open;
    if (!context.project.is_room_calibration()) {
        open = false;
        return;
    }
    show_window(ui, host, {windows::room_analysis}, open, [&] {
        gui::themed_central_panel(ui, [&] {
            RoomAnalysisView& view = ui.memory<RoomAnalysisView>("room_analysis_view");
            const acoustics::RoomAnalysisKey key = acoustics::room_analysis_key(context.project);
            const acoustics::SharedRoomAnalysis analysis =
                key.empty() ? nullptr : ensure_room_analysis(context.analyses, key, context.wake_up);
            room_analysis_panel(ui, context, analysis, context.analyses.computing(), view);
        });
    });
}

} // namespace korvel::ui
