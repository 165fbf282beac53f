#include "ui/spectrogram/spectrogram_toolbar.h"

#include "app/analysis_ranges.h"
#include "app/choice_labels.h"
#include "base/format.h"
#include "engine/analysis/spectrogram_tables.h"
#include "gui/gui.h"
#include "ui/fields/ordered_ends.h"

#include <array>

namespace korvel::ui {
namespace {

using project::SpectrogramSettings;
using project::TransformMode;
using project::WfDisplay;
using project::WindowType;

/// A choice of a few values that may carry a hover text with its help anchor.
template <class T>
struct HelpedOption {
    T value;
    Text name;
    Text hover{};
};

constexpr std::array<gui::Option<TransformMode>, 4> transforms{
    {{TransformMode::Cqt, {"CQT (Morlet)", "CQT (Morlet)"}},
     {TransformMode::Stft, {"STFT (Fourier)", "STFT (Fourier)"}},
     {TransformMode::Csd, {"CSD", "CSD"}},
     {TransformMode::BurstDecay, {"Burst Decay", "Burst Decay"}}}};

constexpr std::array<gui::Option<WindowType>, 6> window_shapes{
    {{WindowType::Rectangular, {"Rectangular", "Rectangulaire"}},
     {WindowType::Hann, {"Hann", "Hann"}},
     {WindowType::Hamming, {"Hamming", "Hamming"}},
     {WindowType::BlackmanHarris, {"Blackman-Harris", "Blackman-Harris"}},
     {WindowType::Tukey, {"Tukey", "Tukey"}},
     {WindowType::Gaussian, {"Gaussian", "Gaussienne"}}}};

constexpr std::array<std::string_view, 7> q_labels{"Q = 4", "Q = 8", "Q = 12", "Q = 16", "Q = 24", "Q = 32", "Q = 64"};
constexpr std::array<std::string_view, 4> bandwidth_labels{"1/3 octave", "1/6 octave", "1/12 octave", "1/24 octave"};
constexpr std::array<std::string_view, 7> smoothing_labels{"None",       "1/48 octave", "1/24 octave", "1/12 octave",
                                                           "1/6 octave", "1/3 octave",  "ERB"};

constexpr std::array<HelpedOption<bool>, 2> view_modes{
    {{false, {"2D", "2D"}, {"Switch to the 2D spectrogram image", "Passer à l'image 2D du spectrogramme"}},
     {true, {"3D", "3D"}, {"Switch to the 3D waterfall surface", "Passer à la surface 3D en cascade"}}}};
constexpr std::array<gui::Option<WfDisplay>, 3> waterfall_displays{
    {{WfDisplay::SurfaceSlices, {"Surface + slices", "Surface + tranches"}},
     {WfDisplay::Surface, {"Surface", "Surface"}},
     {WfDisplay::Slices, {"Slices", "Tranches"}}}};
constexpr std::array<HelpedOption<bool>, 2> axis_orders{
    {{false,
      {"Time × Freq", "Temps × Fréq"},
      {"Switch to Time (X) × Frequency (Y)", "Passer en Temps (X) × Fréquence (Y)"}},
     {true,
      {"Freq × Time", "Fréq × Temps"},
      {"Switch to Frequency (X) × Time (Y)", "Passer en Fréquence (X) × Temps (Y)"}}}};

/// A segmented choice whose options explain themselves; true when the value changed.
template <class T, std::size_t N>
bool helped_segmented(gui::Ui& ui, T& current, const std::array<HelpedOption<T>, N>& options, std::string_view anchor) {
    bool changed = false;
    gui::segmented_choice(ui, {}, false, [&] {
        for (const HelpedOption<T>& option : options)
            changed |= gui::selectable_value(ui, current, option.value, tr(option.name))
                           .on_hover_help(tr(option.hover), anchor)
                           .changed;
    });
    return changed;
}

/// A combo box over labelled indexes; picking another index than the shown one stores it and reports the change.
bool index_combo(gui::Ui& ui, gui::Id id, float width, std::size_t& stored, std::size_t shown,
                 std::span<const std::string> labels) {
    bool changed = false;
    gui::combo_box(ui, id, labels[shown], {.width = width}, [&] {
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (gui::selectable(ui, i == shown, labels[i]).clicked && i != shown) {
                stored = i;
                changed = true;
            }
    });
    return changed;
}

std::vector<std::string> preset_labels(TransformMode mode) {
    std::vector<std::string> labels;
    switch (mode) {
    case TransformMode::Cqt: labels.assign(q_labels.begin(), q_labels.end()); break;
    case TransformMode::Stft:
        for (const std::size_t length : engine::stft_lengths)
            labels.push_back(sformat("{}{}", length, tr(" samples", " échantillons")));
        break;
    case TransformMode::BurstDecay:
        for (const std::string_view label : bandwidth_labels)
            labels.emplace_back(app::french_choice_label(label));
        break;
    case TransformMode::Csd: break;
    }
    return labels;
}

void reset_processing_parameters(SpectrogramSettings& live) {
    const project::SpectrogramAnalysis defaults;
    live.cqt_preset_idx = defaults.cqt_preset_idx;
    live.stft_preset_idx = defaults.stft_preset_idx;
    live.window_type = defaults.window_type;
    live.csd_rise_ms = defaults.csd_rise_ms;
    live.burst_bw_idx = defaults.burst_bw_idx;
    live.burst_pts_per_period = defaults.burst_pts_per_period;
    live.burst_freq_ppo = defaults.burst_freq_ppo;
}

/// The crop of a transform in milliseconds, as a start and an end field.
struct CropFields {
    bool& automatic;
    double& start;
    double& end;
};

CropFields crop_fields(SpectrogramSettings& live, TransformMode mode) {
    switch (mode) {
    case TransformMode::Stft: return {live.crop_stft_auto, live.crop_stft_start_ms, live.crop_stft_end_ms};
    case TransformMode::Csd: return {live.crop_csd_auto, live.crop_csd_start_ms, live.crop_csd_end_ms};
    default: return {live.crop_cqt_auto, live.crop_cqt_start_ms, live.crop_cqt_end_ms};
    }
}

CropFields crop_fields(SpectrogramSettings& live) {
    return crop_fields(live, live.transform_mode);
}

/// A crop typed by hand stays on show when the transform changes to one whose crop is still automatic; one typed for
/// the new transform is kept. The burst decay's crop counts periods, and is neither given nor taken.
void keep_typed_crop(SpectrogramSettings& live, TransformMode before) {
    if (before == live.transform_mode || before == TransformMode::BurstDecay ||
        live.transform_mode == TransformMode::BurstDecay)
        return;
    const CropFields typed = crop_fields(live, before);
    const CropFields next = crop_fields(live);
    if (typed.automatic || !next.automatic)
        return;
    next.automatic = false;
    next.start = typed.start;
    next.end = typed.end;
}

/// The item of the processing section: the transform and its parameters. True when one of them changed.
bool processing_items(gui::Ui& ui, gui::Toolbar& toolbar, SpectrogramSettings& live) {
    bool changed = false;
    toolbar.item([&] {
        ui.label(tr("Transform:", "Transformée\u00a0:"));
        const TransformMode before = live.transform_mode;
        if (gui::segmented(ui, live.transform_mode, transforms).changed) {
            keep_typed_crop(live, before);
            changed = true;
        }
    });
    const TransformMode mode = live.transform_mode;
    if (mode != TransformMode::Csd) {
        toolbar.item([&] {
            const std::vector<std::string> labels = preset_labels(mode);
            std::size_t& stored = mode == TransformMode::Cqt    ? live.cqt_preset_idx
                                  : mode == TransformMode::Stft ? live.stft_preset_idx
                                                                : live.burst_bw_idx;
            ui.label(mode == TransformMode::Cqt    ? tr("Q factor:", "Facteur Q\u00a0:")
                     : mode == TransformMode::Stft ? tr("Window:", "Fenêtre\u00a0:")
                                                   : tr("Bandwidth:", "Largeur de bande\u00a0:"));
            changed |=
                index_combo(ui, "spectrogram_preset_combo", 140, stored, std::min(stored, labels.size() - 1), labels);
        });
    }
    if (mode == TransformMode::Stft)
        toolbar.item([&] {
            ui.label(tr("Shape:", "Forme\u00a0:"));
            changed |= gui::choice(ui, "spectrogram_window_type_combo", live.window_type, window_shapes, {.width = 130})
                           .changed;
        });
    if (mode == TransformMode::Csd)
        toolbar.item([&] {
            ui.label(tr("Rise:", "Montée\u00a0:"));
            changed |= gui::numeric_field(ui, live.csd_rise_ms,
                                          {.min = app::csd_rise_range_ms.min,
                                           .max = app::csd_rise_range_ms.max,
                                           .speed = 0.1,
                                           .suffix = " ms"})
                           .on_hover_help(tr("Rise-time taper on the gate's leading edge. Short = sharp time\n"
                                             "resolution but more spectral splatter; long = a smoother spectrum\n"
                                             "per slice but a more time-smeared decay.",
                                             "Pondération du front montant de la porte. Courte = résolution "
                                             "temporelle nette mais plus d'étalement spectral\u00a0; longue = spectre "
                                             "plus lisse par tranche mais décroissance plus étalée dans le temps."),
                                          "spectrogram#csd")
                           .committed();
        });
    if (mode == TransformMode::BurstDecay) {
        toolbar.item([&] {
            ui.label(tr("Freq res:", "Résol. fréq.\u00a0:"));
            changed |=
                gui::numeric_field(ui, live.burst_freq_ppo,
                                   {.min = app::burst_points_per_octave_range.min,
                                    .max = app::burst_points_per_octave_range.max,
                                    .speed = 1,
                                    .suffix = " /oct"})
                    .on_hover_help(tr("Frequency-grid density (points per octave; 24–96 is the useful\n"
                                      "range). Fewer = faster. The main Settings > Detail grid is much\n"
                                      "denser (~340 /oct) and is not used here.",
                                      "Densité de la grille fréquentielle (points par octave\u00a0; 24–96 est la "
                                      "plage utile). Moins = plus rapide. La grille Réglages > Détail principale "
                                      "est bien plus dense (~340 /oct) et n'est pas utilisée ici."),
                                   "spectrogram#burst-decay")
                    .committed();
        });
        toolbar.item([&] {
            ui.label(tr("Pts/period:", "Pts/période\u00a0:"));
            changed |= gui::numeric_field(ui, live.burst_pts_per_period,
                                          {.min = app::burst_points_per_period_range.min,
                                           .max = app::burst_points_per_period_range.max,
                                           .speed = 1})
                           .on_hover_help(tr("Samples of the decay envelope per period — the smoothness of\n"
                                             "the period axis (default 24). Cheap: no extra wavelet passes.",
                                             "Échantillons de l'enveloppe de décroissance par période — la "
                                             "finesse de l'axe des périodes (24 par défaut). Peu coûteux\u00a0: pas "
                                             "de passe d'ondelettes supplémentaire."),
                                          "spectrogram#burst-decay")
                           .committed();
        });
    }
    toolbar.item([&] {
        if (gui::button(ui, tr("Reset", "Réinit."))
                .tooltip(tr("Reset the processing parameters (Q factor, Window, Bandwidth, Shape, Rise, Freq res, "
                            "Pts/period…) to their defaults.",
                            "Réinitialiser les paramètres de calcul (facteur Q, fenêtre, largeur de bande, forme, "
                            "montée, résolution fréquentielle, points/période…) à leurs valeurs par défaut."))) {
            reset_processing_parameters(live);
            changed = true;
        }
    });
    return changed;
}

void crop_reset(gui::Ui& ui, const SpectrogramToolbarContext& context) {
    SpectrogramSettings& live = context.live;
    if (!gui::button(ui, tr("Reset", "Réinit."))
             .on_hover_help(tr("Reset the crop to auto-detected — recalculated from where the decay clears Min dB on "
                               "the next recompute.",
                               "Réinitialiser le recadrage en mode automatique — recalculé au prochain calcul à partir "
                               "de l'endroit où la décroissance passe sous le dB min."),
                            "spectrogram#time-crop"))
        return;
    // The period axis is computed; the automatic time crop is found as the map at hand is laid out again.
    if (live.transform_mode == TransformMode::BurstDecay) {
        live.burst_periods_auto = true;
        live.burst_max_periods = project::SpectrogramAnalysis{}.burst_max_periods;
        context.asked |= {.compute = true, .render = true};
    } else {
        const CropFields crop = crop_fields(live);
        crop.automatic = true;
        crop.start = 0.0;
        crop.end = 0.0;
        context.asked.render = true;
    }
}

void crop_item(gui::Ui& ui, const SpectrogramToolbarContext& context) {
    SpectrogramSettings& live = context.live;
    if (live.transform_mode == TransformMode::BurstDecay) {
        ui.label(tr("Periods:", "Périodes\u00a0:"));
        const gui::Response periods =
            gui::numeric_field(ui, live.burst_max_periods,
                               {.min = app::burst_periods_range.min, .max = app::burst_periods_range.max, .speed = 1})
                .on_hover_help(
                    tr("Extent of the period axis — also the time-axis crop for this mode. Auto-detected "
                       "from where the decay clears Min dB (like the other modes' crop) until you drag it; "
                       "then it stays put until Reset.",
                       "Étendue de l'axe des périodes — c'est aussi le recadrage de l'axe temporel dans ce "
                       "mode. Détectée automatiquement là où la décroissance passe sous le dB min. (comme le "
                       "recadrage des autres modes) jusqu'à ce que vous la fassiez glisser\u00a0; elle "
                       "reste alors fixe jusqu'à la réinitialisation."),
                    "spectrogram#burst-decay");
        if (periods.changed)
            live.burst_periods_auto = false;
        if (periods.committed())
            context.asked |= {.compute = true, .render = true};
        crop_reset(ui, context);
        return;
    }
    const CropFields crop = crop_fields(live);
    std::pair<double, double> range{app::spectrogram_crop_range_ms.min, app::spectrogram_crop_range_ms.max};
    if (const std::optional<engine::SpectrogramResult>& result = context.jobs.result();
        result && result->data->time_end > result->data->time_start)
        range = {result->data->time_start, result->data->time_end};
    ui.label(tr("Crop:", "Recadrage\u00a0:"));
    // The field being edited wins; the other is pushed to keep the least window.
    const app::OrderedEnds ends = app::time_window_ends({range.first, range.second});
    const EndFields fields = ordered_end_fields(ui, ends, crop.start, crop.end, {.speed = 1, .suffix = " ms"}, 1);
    fields.low.on_hover_help(tr("Crop start — auto-detected from where the decay clears Min dB until you drag it; then "
                                "it stays put until Reset.",
                                "Début du recadrage — détecté automatiquement là où la décroissance passe sous le dB "
                                "min. jusqu'à ce que vous le fassiez glisser\u00a0; il reste alors fixe jusqu'à la "
                                "réinitialisation."),
                             "spectrogram#time-crop");
    fields.high.on_hover_help(tr("Crop end — same as Crop start.", "Fin du recadrage — comme le début."),
                              "spectrogram#time-crop");
    if (fields.changed()) {
        crop.automatic = false;
        context.asked.render = true;
    }
    crop_reset(ui, context);
}

/// A row of a range: its label, the rule of its ends, the look of their fields and what its Reset restores.
struct RangeRow {
    Text label;
    const app::OrderedEnds& ends;
    gui::FieldOptions field;
    double high_speed;
    std::string reset_tooltip;
    std::pair<double, double> reset_to;
};

struct RangeEdit {
    EndFields ends;
    bool reset = false;
};

RangeEdit range_row(gui::Ui& ui, double& low, double& high, const RangeRow& row) {
    ui.label(row.label);
    RangeEdit edit{.ends = ordered_end_fields(ui, row.ends, low, high, row.field, row.high_speed)};
    edit.reset = gui::button(ui, tr("Reset", "Réinit.")).tooltip(row.reset_tooltip).clicked;
    if (edit.reset)
        std::tie(low, high) = row.reset_to;
    return edit;
}

void frequency_item(gui::Ui& ui, const SpectrogramToolbarContext& context) {
    SpectrogramSettings& live = context.live;
    const RangeEdit edit =
        range_row(ui, live.freq_min_hz, live.freq_max_hz,
                  {.label = {"Frequency:", "Fréquence\u00a0:"},
                   .ends = app::analysis_frequency_ends,
                   .field = {.speed = 1, .unit = gui::FieldUnit::Hz},
                   .high_speed = 50,
                   .reset_tooltip = trf("Reset to the Settings > Graphs > Frequency Axis values ({} Hz / {} Hz).",
                                        "Réinitialiser aux valeurs de Réglages > Graphes > Axe des fréquences ({} Hz "
                                        "/ {} Hz).",
                                        context.freq_axis_min_hz, context.freq_axis_max_hz),
                   .reset_to = {context.freq_axis_min_hz, context.freq_axis_max_hz}});
    if (edit.reset || edit.ends.committed())
        context.asked |= {.compute = true};
}

void colour_range_item(gui::Ui& ui, const SpectrogramToolbarContext& context) {
    SpectrogramSettings& live = context.live;
    const RangeEdit edit = range_row(
        ui, live.display_min_db, live.display_max_db,
        {.label = {"Colormap:", "Palette\u00a0:"},
         .ends = app::analysis_level_ends,
         .field = {.unit = gui::FieldUnit::Db},
         .high_speed = 1,
         .reset_tooltip = trf("Reset to {} dB / 0 dB.", "Réinitialiser à {} dB / 0 dB.", context.default_min_db),
         .reset_to = {context.default_min_db, 0.0}});
    if (edit.reset || edit.ends.changed())
        context.asked.render = true;
}

void view_items(gui::Ui& ui, gui::Toolbar& toolbar, const SpectrogramToolbarContext& context) {
    SpectrogramSettings& live = context.live;
    toolbar.item([&] { helped_segmented(ui, live.view_3d, view_modes, "spectrogram#3d-waterfall"); });
    if (live.view_3d)
        toolbar.item([&] {
            ui.label(tr("Show:", "Afficher\u00a0:"));
            gui::segmented(ui, live.wf_display, waterfall_displays);
            if (live.wf_display != WfDisplay::Surface) {
                ui.label(tr("Slices:", "Tranches\u00a0:"));
                gui::numeric_field(
                    ui, live.wf_slices,
                    {.min = app::waterfall_slices_range.min, .max = app::waterfall_slices_range.max, .speed = 1})
                    .on_hover_help(tr("Number of constant-time (or constant-cycle) lines on the surface.",
                                      "Nombre de lignes à temps constant (ou à nombre de cycles constant) sur la "
                                      "surface."),
                                   "spectrogram#3d-waterfall");
            }
        });
    toolbar.item([&] { colour_range_item(ui, context); });
    toolbar.item([&] {
        if (gui::labelled_toggle(ui, live.normalize_per_band, tr("Normalize", "Normaliser"))
                .on_hover_help(tr("Normalize each frequency band so its peak = 0 dB.",
                                  "Normaliser chaque bande de fréquence pour que son maximum = 0 dB."),
                               "spectrogram#normalize"))
            context.asked.render = true;
    });
    toolbar.item([&] {
        const std::size_t before = live.spec_smooth_idx;
        live.spec_smooth_idx = std::min<std::size_t>(live.spec_smooth_idx, smoothing_labels.size() - 1);
        std::vector<std::string> labels;
        for (const std::string_view label : smoothing_labels)
            labels.emplace_back(app::french_choice_label(label));
        ui.label(tr("Smooth:", "Lissage\u00a0:"));
        gui::combo_box(ui, "spectrogram_smoothing", labels[live.spec_smooth_idx],
                       [&] {
                           for (std::size_t i = 0; i < labels.size(); ++i)
                               if (gui::selectable(ui, i == live.spec_smooth_idx, labels[i]).clicked)
                                   live.spec_smooth_idx = i;
                       })
            .on_hover_help(tr("Smooth the spectrogram across frequency by fractions of an octave.\n"
                              "Independent of the main graph's smoothing.",
                              "Lisser le spectrogramme en fréquence par fractions d'octave.\n"
                              "Indépendant du lissage du graphe principal."),
                           "spectrogram#smooth");
        if (live.spec_smooth_idx != before)
            context.asked.render = true;
    });
    if (!live.view_3d) {
        if (live.transform_mode == TransformMode::Cqt || live.transform_mode == TransformMode::Stft)
            toolbar.item([&] {
                gui::labelled_toggle(ui, live.show_group_delay, tr("Group delay", "Retard de groupe"))
                    .on_hover_help(tr("Draw the grey group-delay comparison line over the image.",
                                      "Tracer la courbe grise de retard de groupe par-dessus l'image, pour "
                                      "comparaison."),
                                   "spectrogram#group-delay-overlay-toggle");
            });
        toolbar.item([&] { helped_segmented(ui, live.swap_axes, axis_orders, "spectrogram#axis-swap"); });
    }
}

} // namespace

void spectrogram_toolbar(gui::Ui& ui, const SpectrogramToolbarContext& context) {
    ui.with_id("spectrogram_processing", [&] {
        gui::toolbar_flow_layout(ui, [&](gui::Toolbar& toolbar) {
            if (processing_items(ui, toolbar, context.live))
                context.asked |= {.compute = true, .render = true};
        });
    });
    ui.with_id("spectrogram_range", [&] {
        gui::toolbar_flow_layout(ui, [&](gui::Toolbar& toolbar) {
            toolbar.item([&] { crop_item(ui, context); });
            toolbar.item([&] { frequency_item(ui, context); });
        });
    });
    ui.with_id("spectrogram_view",
               [&] { gui::toolbar_flow_layout(ui, [&](gui::Toolbar& toolbar) { view_items(ui, toolbar, context); }); });
}

} // namespace korvel::ui
