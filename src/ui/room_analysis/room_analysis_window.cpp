#include "ui/room_analysis/room_analysis_window.h"

#include "acoustics/room/modal_filters.h"
#include "acoustics/room/reflections.h"
#include "acoustics/room/room_analysis_cache.h"
#include "acoustics/room/room_findings.h"
#include "acoustics/room/room_texts.h"
#include "app/editing.h"
#include "base/format.h"
#include "base/language.h"
#include "gui/gui.h"
#include "project/project.h"
#include "ui/hosting/window_hosting.h"
#include "ui/room_analysis/room_geometry_editor.h"
#include "ui/room_analysis/room_plots.h"

#include <array>
#include <utility>

namespace korvel::ui {
namespace {

using acoustics::band_label;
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
    std::uint64_t project_number = 0; ///< Of the project whose room the plots were last drawn for.
};

/// A table's header in the current language.
template <std::size_t N>
std::vector<std::string> header_of(const std::array<Text, N>& texts) {
    std::vector<std::string> header;
    for (const Text& text : texts)
        header.emplace_back(tr(text));
    return header;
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
    const char* const mark = mean->lengthened ? "*" : "";
    return mean->count == positions ? user_format("{:.2}{}", mean->time_s, mark)
                                    : user_format("{:.2}{} ({} / {})", mean->time_s, mark, mean->count, positions);
}

/// A clarity figure that some positions may lack: the mean of those that have it, with how many do where not all.
std::string part_mean_cell(const std::optional<std::string>& mean, std::size_t count, std::size_t positions) {
    if (!mean)
        return "–";
    return count == positions ? *mean : sformat("{} ({} / {})", *mean, count, positions);
}

void decay_tab_body(gui::Ui& ui, const RoomAnalysis& analysis, RoomAnalysisView& view) {
    // A band chosen in an earlier analysis that this one lacks gives way to the nearest it has.
    if (!analysis.bands.empty() && std::ranges::none_of(analysis.bands, [&](const acoustics::BandSummary& band) {
            return band.centre_hz == view.band_hz;
        }))
        view.band_hz = std::ranges::min(analysis.bands, {}, [&](const acoustics::BandSummary& band) {
                           return std::abs(std::log2(band.centre_hz / view.band_hz));
                       }).centre_hz;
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
    if (const std::optional<Phrase> none = acoustics::no_decay_time_text(analysis, view.metric))
        gui::ui_hint_label(ui, tr(*none));
    else
        decay_plot(ui, analysis, view.metric);
    ui.gap();
    ui.columns(2, [&](std::size_t column) {
        if (column == 0) {
            const std::vector<std::string> header = header_of(acoustics::decay_table_header);
            std::vector<std::vector<std::string>> rows;
            for (const acoustics::BandSummary& band : analysis.bands)
                rows.push_back({band_label(band.centre_hz),
                                mean_cell(band.metric(DecayMetric::Edt), analysis.positions.size()),
                                mean_cell(band.metric(DecayMetric::T20), analysis.positions.size()),
                                mean_cell(band.metric(DecayMetric::T30), analysis.positions.size())});
            ui.titled_card(tr(acoustics::mean_of_positions), [&] {
                table(ui, "decay_means", header, rows);
                if (const std::optional<Phrase> note = acoustics::lengthened_mean_note(analysis))
                    gui::ui_hint_label(ui, tr(*note));
                if (const std::optional<Phrase> note = acoustics::rounding_noise_note(analysis))
                    gui::ui_hint_label(ui, tr(*note));
                if (const std::optional<Phrase> note = acoustics::decay_mean_note(analysis, "–"))
                    gui::ui_hint_label(ui, tr(*note));
            });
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

void clarity_tab_body(gui::Ui& ui, const RoomAnalysis& analysis) {
    if (acoustics::clarity_has_no_figure(analysis)) {
        gui::ui_hint_label(ui, tr(acoustics::no_clarity_text(analysis)));
        return;
    }
    clarity_plot(ui, analysis);
    ui.gap();
    std::vector<std::string> header = header_of(acoustics::clarity_table_header);
    header.emplace_back(tr(acoustics::positions_header));
    std::vector<std::vector<std::string>> rows;
    for (const acoustics::ClarityRow& row : analysis.clarity) {
        // How many positions the row holds, out of all, whether it holds any or none.
        std::string held = sformat("{} / {}", row.count, analysis.positions.size());
        if (row.mean)
            rows.push_back(
                {band_label(row.centre_hz), user_format("{:+.1}", row.mean->c50_db),
                 part_mean_cell(row.mean->c80_db.transform([](double c80) { return user_format("{:+.1}", c80); }),
                                row.c80_count, row.count),
                 user_format("{:.0}", 100.0 * row.mean->d50),
                 part_mean_cell(row.mean->ts_s.transform([](double ts) { return user_format("{:.1}", 1000.0 * ts); }),
                                row.ts_count, row.count),
                 std::move(held)});
        else
            rows.push_back({band_label(row.centre_hz), "–", "–", "–", "–", std::move(held)});
    }
    ui.titled_card(tr("Clarity (ISO 3382-1), from the direct sound", "Clarté (ISO 3382-1), depuis le son direct"), [&] {
        table(ui, "clarity_table", header, rows);
        for (const Phrase& note : acoustics::clarity_table_notes(analysis, "–"))
            gui::ui_hint_label(ui, tr(note));
    });
}

void reflections_tab_body(gui::Ui& ui, const RoomAnalysis& analysis, const RoomDisplay& display) {
    if (!analysis.cepstrum) {
        gui::ui_hint_label(ui, tr(acoustics::responses_too_short_for_reflections));
        return;
    }
    cepstrum_plot(ui, display);
    // The dots are the table's copies; a copy between two samples splits its peak between them in the cepstrum.
    gui::ui_hint_label(
        ui, tr("Dots: each reflection at its level as the table reads it in the responses. The line is the cepstrum, "
               "which holds of a copy only what falls on each of its samples (half on each side of a delay midway "
               "between two) and, with several positions, their mean: its peaks can stand lower.",
               "Points\u00a0: chaque réflexion à son niveau, tel que le tableau le lit dans les réponses. La ligne est "
               "le cepstre, qui ne garde d'une copie que ce qui tombe sur chacun de ses échantillons (la moitié de "
               "part et d'autre d'un retard à mi-chemin entre deux) et, avec plusieurs positions, leur moyenne\u00a0: "
               "ses pics peuvent être plus bas."));
    ui.gap();
    ui.columns(2, [&](std::size_t column) {
        if (column == 0) {
            // With several positions, each row says how many of those that read copies hold it.
            const std::size_t reading = acoustics::positions_reading_copies(analysis.positions);
            std::vector<std::string> header = header_of(acoustics::reflection_table_header);
            if (reading > 1)
                header.emplace_back(tr(acoustics::positions_header));
            std::vector<std::vector<std::string>> rows;
            for (const acoustics::ReflectedCopy& peak : display.peaks) {
                std::vector<std::string>& row = rows.emplace_back(std::vector<std::string>{
                    user_format("{:.2}", peak.delay_s * 1000.0),
                    user_format("{:.2}", acoustics::farther_m(peak.delay_s)), user_format("{:+.2}", peak.level)});
                if (reading > 1)
                    row.push_back(sformat("{} / {}", peak.positions, reading));
            }
            // One position's copies are read in its own response, several positions' in each of theirs.
            const char* const title =
                analysis.positions.size() == 1
                    ? tr("Reflections, read in the position's response",
                         "Réflexions, lues dans la réponse de la position")
                    : tr("Reflections, read in the responses", "Réflexions, lues dans les réponses");
            ui.titled_card(title, [&] {
                if (analysis.reflection_reading != acoustics::ReflectionReading::Read)
                    gui::ui_hint_label(ui, tr(acoustics::reflection_reading_text(analysis.reflection_reading)));
                else if (rows.empty())
                    gui::ui_hint_label(ui, tr(acoustics::no_listed_reflection));
                else
                    table(ui, "reflections", header, rows);
            });
        } else {
            ui.titled_card(tr("Reflection-free zone", "Zone sans réflexion"), [&] {
                for (const acoustics::PositionAnalysis& position : analysis.positions)
                    ui.label(tr(acoustics::reflection_free_zone_line(position)));
            });
        }
    });
}

void spread_tab_body(gui::Ui& ui, const RoomDisplay& display) {
    if (display.spread.empty()) {
        gui::ui_hint_label(ui, tr(acoustics::spread_needs_two_positions));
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
    gui::ui_hint_label(ui, tr("Each position's level in 1/12 octave less its one-octave trend: the modes stand out as "
                              "peaks and dips around 0 dB, whatever the room's gain and the loudspeaker's roll-off "
                              "under them.",
                              "Le niveau de chaque position au 1/12 d'octave, moins sa tendance sur une octave : "
                              "les modes ressortent en pics et en creux autour de 0 dB, quels que soient le gain de la "
                              "pièce et la chute de l'enceinte sous eux."));
    lf_detail_plot(ui, display);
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
    const std::vector<std::string> header = header_of(acoustics::modes_table_header);
    std::vector<std::vector<std::string>> rows;
    for (const acoustics::RoomMode& mode : analysis.modes)
        rows.push_back(
            {user_format("{:.1}", mode.freq_hz), user_format("{:.2}", mode.t60_s),
             user_format("{:.0}", acoustics::mode_q(mode)), format_decimals(0, mode.level_db),
             tr(room_t20 && acoustics::rings_longer_than_room(mode, *room_t20) ? acoustics::rings_longer_yes
                                                                               : acoustics::rings_longer_no)});
    ui.titled_card(
        tr("Modes under 250 Hz, fitted on all positions", "Modes sous 250 Hz, ajustés sur toutes les positions"), [&] {
            if (rows.empty())
                gui::ui_hint_label(ui, tr(acoustics::no_mode_found));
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
                    gui::ui_hint_label(ui, tr(acoustics::nothing_found));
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
    if (std::exchange(view.project_number, context.project_number) != context.project_number)
        forget_room_plot_views(ui);
    ui.row([&] {
        gui::tab_bar(ui, view.tab,
                     {tr("Decay times", "Temps de décroissance"), tr("Clarity", "Clarté"),
                      tr("Reflections", "Réflexions"), tr("Spread", "Dispersion"), tr("Modes", "Modes"),
                      tr("Findings and room", "Constats et pièce")});
        if (computing)
            gui::ui_hint_label(ui, tr("Updating…", "Mise à jour…"));
    });
    // The scrolling belongs to the project too: one put in place shows its room from the top.
    ui.with_id(gui::Id("project").at(context.project_number), [&] {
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
            text = trf("none: {}", "aucun\u00a0: {}", tr(acoustics::band_empty_reason));
        } else {
            const acoustics::DecayTime& time = band->metric(metric);
            switch (time.status) {
            case acoustics::DecayStatus::Valid:
                if (band->rounded_away)
                    text = trf("{:.2} s (the samples sink into their rounding {:.0} dB down the decay curve, what the "
                               "rounding took off added back)",
                               "{:.2} s (les échantillons sombrent dans leur arrondi {:.0} dB sous le début de la "
                               "courbe de décroissance, ce que l'arrondi a ôté y étant rajouté)",
                               time.time_s, band->margin_db);
                else if (band->ends_in_decay)
                    text = trf("{:.2} s (the response ends {:.0} dB down the decay curve, its decay beyond added "
                               "back from its late slope)",
                               "{:.2} s (la réponse s'arrête {:.0} dB sous le début de la courbe de décroissance, sa "
                               "décroissance au-delà y étant rajoutée d'après sa pente tardive)",
                               time.time_s, band->margin_db);
                else
                    text = trf("{:.2} s (the band {:.0} dB over the noise)",
                               "{:.2} s (la bande {:.0} dB au-dessus du bruit)", time.time_s, band->margin_db);
                if (metric == DecayMetric::T30 && band->metric(DecayMetric::T20).has_time())
                    text += trf(", curvature {:+.0} %", ", courbure {:+.0} %",
                                100.0 * (time.time_s / band->metric(DecayMetric::T20).time_s - 1.0));
                break;
            case acoustics::DecayStatus::Lengthened:
                text = trf("{:.2} s, {}", "{:.2} s, {}", time.time_s, tr(acoustics::decay_time_reason(*band, metric)));
                break;
            case acoustics::DecayStatus::TooLittleRange:
            case acoustics::DecayStatus::ResponseEnds:
            case acoustics::DecayStatus::MeetsNoise:
            case acoustics::DecayStatus::CutTooSoon:
            case acoustics::DecayStatus::LateSlopeUnknown:
            case acoustics::DecayStatus::OutsideBand:
            case acoustics::DecayStatus::NothingFollows:
            case acoustics::DecayStatus::EmptyBand:
                text = trf("none: {}", "aucun\u00a0: {}", tr(acoustics::decay_time_reason(*band, metric)));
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
