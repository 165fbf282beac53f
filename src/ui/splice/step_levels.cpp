#include "acoustics/splice/matching.h"
#include "app/splice/level_matching.h"
#include "app/splice/splice_edits.h"
#include "base/language.h"
#include "dsp/signal/alignment.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/fir.h"
#include "gui/gui.h"
#include "gui/plot/plot.h"
#include "ui/fields/ordered_ends.h"
#include "ui/splice/blend_range_readout.h"
#include "ui/splice/curve_points.h"
#include "ui/splice/level_response.h"
#include "ui/splice/splice_step.h"
#include "ui/splice/splice_widgets.h"

#include <algorithm>
#include <cmath>

namespace korvel::ui {
namespace {

using project::NearFieldElementKind;

constexpr double default_lowpass_hz = 300.0;
constexpr std::size_t display_filter_taps = 10'000;
constexpr int display_filter_order = 4;

bool matching_band_rows(gui::Ui& ui, project::SpliceProject& splice) {
    bool changed = false;
    ui.form_grid("nf_level_match_band_grid", [&](gui::Form& form) {
        changed |= ordered_end_rows(ui, form, app::level_match_ends, splice.level_match_low_hz,
                                    splice.level_match_high_hz, {tr("Low:", "Bas\u00a0:"), tr("High:", "Haut\u00a0:")},
                                    {.speed = 0.5, .unit = gui::FieldUnit::Hz});
    });
    return changed;
}

bool show_matching_band_section(gui::Ui& ui, project::SpliceProject& splice, app::NonDriverGroup group) {
    const std::string label = app::non_driver_group_label(group);
    titled_help_row(
        ui, tr("Matching band", "Bande d'ajustement"),
        trf("Relative levels between the driver(s) and the {} come from each element's Sd and mic distance - if those "
            "were measured accurately, no adjustment is needed. Pick the lowest, straight-sloping part of the spectrum "
            "(below the box tuning frequency) for the comparison and auto-match below. Auto-match fits that band by "
            "curve shape, which is valid for a vent but not for a passive radiator (its near-field curve crosses the "
            "driver's instead of running tangent to it) - there, prefer the manual gain.",
            "Les niveaux relatifs entre le(s) haut-parleur(s) et les {} découlent du Sd et de la distance micro de "
            "chaque élément - s'ils ont été mesurés précisément, aucun ajustement n'est nécessaire. Choisissez la "
            "partie la plus basse et à pente régulière du spectre (sous la fréquence d'accord de l'enceinte) pour la "
            "comparaison et l'ajustement auto ci-dessous. L'ajustement auto cale cette bande sur la forme des "
            "courbes, ce qui est valable pour un évent mais pas pour un radiateur passif (sa courbe en champ proche "
            "croise celle du haut-parleur au lieu de lui être tangente) - dans ce cas, préférez le gain manuel.",
            label));
    bool changed = matching_band_rows(ui, splice);
    if (ui.button(trf("Auto-match {} to driver(s)", "Ajuster auto les {} au(x) haut-parleur(s)", label)).clicked)
        changed |= app::auto_match_port_levels(splice);
    return changed;
}

bool gain_sync_grid_rows(gui::Ui& ui, project::SpliceProject& splice) {
    bool changed = false;
    ui.grid("nf_gain_sync_grid", [&] {
        ui.label("");
        ui.label(tr("Gain", "Gain"), {.bold = true});
        ui.label(tr("Sync", "Synchro"), {.bold = true});
        ui.end_row();
        for (project::NearFieldElement& element : splice.elements) {
            ui.with_id(gui::Id("nf_gain_sync_row").at(element.id), [&] {
                ui.label(project::shown_element_label(element));
                if (element.kind == NearFieldElementKind::Driver)
                    ui.label(tr("0 dB (reference)", "0 dB (référence)"));
                else
                    changed |= gui::numeric_field(ui, element.level_gain_db,
                                                  {.min = -40.0, .max = 40.0, .speed = 0.1, .unit = gui::FieldUnit::Db})
                                   .changed;
                changed |= gui::numeric_field(ui, element.manual_sync_offset_ms,
                                              {.min = -50.0, .max = 50.0, .speed = 0.01, .unit = gui::FieldUnit::Ms})
                               .changed;
            });
            ui.end_row();
        }
    });
    return changed;
}

bool show_gain_sync_grid(gui::Ui& ui, project::SpliceProject& splice) {
    titled_help_row(
        ui, tr("Per-element gain & sync", "Gain et synchro par élément"),
        tr("Gain: 0 dB = trust the Sd / distance figures; use this instead of auto-match for a passive radiator.\n\n"
           "Sync: leave at 0 if the measurement chain was correctly synchronized (a hardware Electric timing reference "
           "for every capture) - see below for what to expect even then. Without Electric sync, elements are captured "
           "as separate sweeps with no shared clock between output and microphone, so ordinary capture-chain jitter "
           "can misalign them enough to corrupt the sum below.\n\n"
           "Procedure (no Electric sync only - see the warning below): use the Lowpass control on the time plot to "
           "clean up resonances and whatever part of the spectrum isn't shared between elements, down to just the "
           "working zone driver(s) and vent(s)/PR(s) have in common. Then align the main peaks, by group:\n"
           "1. Several drivers: they're driven identically, so their captured phase should coincide - bring them into "
           "alignment with each other first.\n"
           "2. Several vents, or several passive radiators: same idea, align each one to another of its own kind.\n"
           "3. Driver(s) vs vent(s)/passive radiator(s): once each group is internally aligned, shift the whole group "
           "against the other. Correct relative timing makes the summed magnitude smooth (even a slight rise) around "
           "the box tuning frequency; wrong timing punches an artificial notch there instead.\n\n"
           "With a correct Electric sync, peak-aligning is NOT the goal: you'll normally see the peaks very slightly "
           "offset yet still overlapping. That small offset is expected, not an error - it comes from the driver and "
           "the vent/PR being physically apart plus the passive element's own reaction time (it isn't driven "
           "electrically, so it takes real time to start moving). Forcing it to exactly zero would erase real, "
           "physical information.",
           "Gain\u00a0: 0 dB = se fier aux valeurs de Sd et de distance\u00a0; utilisez-le à la place de l'ajustement "
           "auto pour un radiateur passif.\n\n"
           "Synchro\u00a0: laissez 0 si la chaîne de mesure était correctement synchronisée (une référence de temps "
           "électrique matérielle pour chaque capture) - voir plus bas ce qu'il faut attendre même alors. Sans "
           "synchro électrique, les éléments sont capturés par des balayages séparés sans horloge commune entre la "
           "sortie et le micro, et la gigue ordinaire de la chaîne peut les décaler assez pour fausser la somme "
           "ci-dessous.\n\n"
           "Marche à suivre (sans synchro électrique seulement - voir l'avertissement ci-dessous)\u00a0: avec le "
           "réglage Passe-bas du graphe temporel, nettoyez les résonances et la partie du spectre que les éléments "
           "ne partagent pas, jusqu'à ne garder que la zone de travail commune aux haut-parleurs et aux évents ou "
           "radiateurs passifs. Alignez ensuite les pics principaux, par groupe\u00a0:\n"
           "1. Plusieurs haut-parleurs\u00a0: ils sont attaqués de la même façon, leur phase capturée doit coïncider "
           "- alignez-les d'abord entre eux.\n"
           "2. Plusieurs évents, ou plusieurs radiateurs passifs\u00a0: même idée, alignez chacun sur un autre de son "
           "espèce.\n"
           "3. Haut-parleurs contre évents ou radiateurs passifs\u00a0: une fois chaque groupe aligné, décalez un "
           "groupe entier contre l'autre. Un bon calage rend la somme lisse (voire légèrement montante) autour de "
           "l'accord\u00a0; un mauvais y creuse un trou artificiel.\n\n"
           "Avec une synchro électrique correcte, aligner les pics n'est PAS le but\u00a0: on voit normalement les pics "
           "très légèrement décalés mais qui se recouvrent. Ce petit décalage est attendu, ce n'est pas une erreur - "
           "il vient de l'écart physique entre le haut-parleur et l'évent ou le radiateur passif, et du temps de "
           "réaction propre de l'élément passif (il n'est pas attaqué électriquement, il lui faut un temps réel pour "
           "se mettre en mouvement). Le forcer à zéro effacerait une information physique réelle."));
    return gain_sync_grid_rows(ui, splice);
}

/// The display low-pass, designed again only when its cutoff or rate changes.
struct DisplayLowpass {
    double cutoff_hz = 0;
    double fs = 0;
    dsp::CentredFir filter;
};

/// One element's line on the time plot, kept while its capture, offset, filter and rate stay the same.
struct SyncLine {
    std::optional<std::uint64_t> key;
    gui::PlotCurveRef points;
};

std::vector<gui::PlotPoint> sync_line_points(const project::NearFieldElement& element, const dsp::CentredFir& filter) {
    const auto fs = static_cast<double>(element.sample_rate);
    const double shift = element.manual_sync_offset_ms * fs / 1000.0;
    const dsp::SignalView capture = element.working_capture.span();
    const dsp::Signal delayed =
        std::abs(shift) < 1e-12 ? dsp::Signal(capture.begin(), capture.end()) : dsp::fractional_shift(capture, shift);
    // The filter's delay taken back, so that the line stays where the capture is.
    const dsp::Signal filtered = dsp::fft_convolve(delayed, filter.taps);
    double peak = 0.0;
    for (std::size_t n = 0; n < delayed.size(); ++n) {
        const double y = n + filter.delay < filtered.size() ? filtered[n + filter.delay] : 0.0;
        if (std::isfinite(y))
            peak = std::max(peak, std::abs(y));
    }
    peak = std::max(peak, 1e-12);
    std::vector<gui::PlotPoint> points(delayed.size());
    for (std::size_t n = 0; n < delayed.size(); ++n) {
        const double y = n + filter.delay < filtered.size() ? filtered[n + filter.delay] : 0.0;
        points[n] = {static_cast<double>(n) * 1000.0 / fs, y / peak};
    }
    return points;
}

void draw_sync_time_plot(gui::Ui& ui, const project::SpliceProject& splice, const dsp::CentredFir& filter,
                         double cutoff_hz) {
    gui::Plot plot(ui, "nf_manual_sync_time_plot",
                   {.height = 260,
                    .x = gui::time_axis(),
                    .y = gui::value_axis(tr("Amplitude (normalized)", "Amplitude (normalisée)")),
                    .legend = gui::Legend{}});
    for (const project::NearFieldElement& element : splice.elements) {
        if (element.working_capture.empty() || element.sample_rate == 0)
            continue;
        SyncLine& line = ui.memory<SyncLine>(gui::Id("nf_sync_line").at(element.id));
        const std::uint64_t key =
            points_key({element.working_capture.serial(), element.sample_rate},
                       {element.manual_sync_offset_ms, cutoff_hz, static_cast<double>(filter.taps.size())});
        if (line.key != key) {
            line.points = plot_curve(sync_line_points(element, filter));
            line.key = key;
        }
        plot.line(line.points, {.name = project::shown_element_label(element), .width = 1.5f});
    }
    plot.show();
}

bool show_sync_time_section(gui::Ui& ui, app::SpliceWindowState& state, project::SpliceProject& splice) {
    bool changed = false;
    if (!state.sync_lowpass_hz)
        state.sync_lowpass_hz = default_lowpass_hz;
    ui.row([&] {
        gui::section_heading(ui,
                             tr("Windowed IRs (with sync offset applied, each normalized to its own peak)",
                                "RI fenêtrées (décalage de synchro appliqué, chacune normalisée à son propre pic)"));
    });
    ui.row([&] {
        ui.label(tr("Lowpass:", "Passe-bas\u00a0:"));
        gui::numeric_field(ui, *state.sync_lowpass_hz,
                           {.min = 20.0, .max = 2000.0, .speed = 1.0, .unit = gui::FieldUnit::Hz})
            .on_hover_help(
                tr("Display only - a 4th-order-Butterworth-shaped, linear-phase FIR (10k taps, delay-compensated) "
                   "masking high-frequency resonances that hide the low-frequency alignment cues below. Does not "
                   "affect the splice recipe.\n\nSet it well *above* the box tuning frequency - just enough to clean "
                   "up whatever would mask the driver/vent-PR working zone, not to zoom into the sub-bass alone. "
                   "Cutting too close to tuning throws away the very region you're trying to compare.",
                   "Affichage seulement - un FIR à phase linéaire de forme Butterworth d'ordre 4 (10k taps, retard "
                   "compensé) qui masque les résonances aiguës cachant les repères d'alignement du grave ci-dessous. "
                   "Sans effet sur la recette du raccordement.\n\nRéglez-le bien *au-dessus* de la fréquence d'accord "
                   "- juste assez pour nettoyer ce qui masquerait la zone de travail haut-parleur / évent ou radiateur "
                   "passif, pas pour zoomer sur l'infra-grave seul. Couper trop près de l'accord jette la région même "
                   "que vous voulez comparer."),
                "nearfield-splicing#lowpass");
        if (ui.button(tr("Auto-sync all elements", "Synchro auto de tous les éléments"))
                .on_hover_help(
                    tr("For sessions with no reliable timing reference at all: matches the first significant peak (not "
                       "necessarily the largest - a vent/PR's resonant peak can be much bigger than its true first "
                       "arrival) of every element's raw capture, after a minimum-phase lowpass at the cutoff above, "
                       "against the first captured element, replacing each other one's Sync offset with the result. "
                       "Minimum-phase specifically: unlike the linear-phase filter used for the plot below, it can't "
                       "smear energy before the transient, so the detected peak isn't confused by the filter's own "
                       "pre-ringing.\n\nThis aligns everything, including driver against vent/PR - it will also remove "
                       "the small, genuinely physical residual delay a vent/PR has relative to the driver (element "
                       "separation + its own reaction time), not just jitter. That's an accepted trade-off: with jitter "
                       "potentially much larger, getting everything roughly aligned first matters more than preserving "
                       "a sub-millisecond physical offset. Nudge a Sync field afterward if that residual matters for "
                       "your enclosure. Re-run after changing the cutoff if the result looks off.",
                       "Pour les séances sans aucune référence de temps fiable\u00a0: cale le premier pic significatif "
                       "(pas forcément le plus grand - le pic de résonance d'un évent ou d'un radiateur passif peut "
                       "dépasser de loin sa vraie première arrivée) de la capture brute de chaque élément, après un "
                       "passe-bas à phase minimale à la coupure ci-dessus, sur le premier élément capturé, et remplace "
                       "la Synchro de chacun des autres par le résultat. À phase minimale justement\u00a0: contrairement "
                       "au filtre à phase linéaire du graphe ci-dessous, il ne peut pas étaler d'énergie avant le "
                       "transitoire, et le pic trouvé n'est pas brouillé par le pré-écho du filtre.\n\nCela aligne "
                       "tout, haut-parleur contre évent ou radiateur passif compris - et retire aussi le petit retard "
                       "résiduel, bien physique, de l'évent ou du radiateur passif sur le haut-parleur (écart entre les "
                       "éléments + temps de réaction propre), pas seulement la gigue. C'est un compromis accepté\u00a0: "
                       "la gigue pouvant être bien plus grande, tout aligner à peu près d'abord compte plus que garder "
                       "un décalage physique de moins d'une milliseconde. Retouchez un champ Synchro ensuite si ce "
                       "résidu compte pour votre enceinte. Relancez après avoir changé la coupure si le résultat "
                       "semble faux."),
                    "nearfield-splicing#auto-sync-all-elements")
                .clicked) {
            acoustics::auto_sync_elements(splice, *state.sync_lowpass_hz);
            changed = true;
        }
    });

    const double fs = app::sync_plot_rate(splice);
    const double cutoff = *state.sync_lowpass_hz;
    DisplayLowpass& lowpass = ui.memory<DisplayLowpass>("nf_sync_display_lowpass");
    if (lowpass.filter.taps.empty() || lowpass.cutoff_hz != cutoff || lowpass.fs != fs)
        lowpass = {.cutoff_hz = cutoff,
                   .fs = fs,
                   .filter = dsp::butterworth_lowpass_fir(display_filter_taps, display_filter_order, cutoff, fs)};
    draw_sync_time_plot(ui, splice, lowpass.filter, cutoff);
    return changed;
}

} // namespace

bool draw_step_levels(SpliceStep& step) {
    gui::Ui& ui = step.ui;
    project::SpliceProject& splice = step.splice;
    if (!has_geometry_or_says_so(ui, splice))
        return false;
    bool changed = false;
    const std::optional<app::NonDriverGroup> group = app::non_driver_group(splice);
    show_splice_card(ui, std::nullopt, [&] {
        if (group)
            changed |= show_matching_band_section(ui, splice, *group);
        else
            ui.label(tr("Nothing to level-match: this project has no vent or passive-radiator element, just driver(s) "
                        "- typical of a sealed enclosure.",
                        "Aucun niveau à ajuster\u00a0: ce projet n'a ni évent ni radiateur passif, seulement des "
                        "haut-parleurs - typique d'une enceinte close."));
    });
    if (group || splice.elements.size() >= 2) {
        show_splice_card(ui, std::nullopt, [&] { changed |= show_gain_sync_grid(ui, splice); });
        show_splice_card(ui, std::nullopt, [&] { changed |= show_sync_time_section(ui, step.state(), splice); });
    }
    show_splice_card(ui, std::nullopt, [&] { show_response_section(step, group.has_value()); });
    return changed;
}

} // namespace korvel::ui
