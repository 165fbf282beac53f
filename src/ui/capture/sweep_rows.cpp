#include "ui/capture/sweep_rows.h"

#include "app/measurements/sweep_rules.h"
#include "base/unicode.h"
#include "gui/gui.h"
#include "ui/fields/ordered_ends.h"

namespace korvel::ui {
namespace {

using gui::FieldUnit;

constexpr float field_width = 84;
constexpr std::string_view auto_text = "Auto";

gui::FieldOptions field(const app::ValueRange& range, gui::FieldOptions options) {
    options.min = range.min;
    options.max = range.max;
    options.width = field_width;
    return options;
}

/// A frequency with or without "Hz" or "kHz"; the word "auto" gives `auto_hz`.
TypedNumber parse_frequency(std::string_view text, double auto_hz) {
    const std::string lower = to_lower(trim(text));
    if (lower == "auto")
        return auto_hz;
    std::string_view number = lower;
    const bool kilo = number.ends_with("khz");
    if (number.ends_with("hz"))
        number.remove_suffix(kilo ? 3 : 2);
    TypedNumber value = gui::parse_field_text(number);
    if (value && kilo)
        *value *= 1000.0;
    return value;
}

/// Buttons that set one end back to the Audio settings' default, through the pair's rule as a typed end is.
bool sweep_frequency_reset_buttons(gui::Ui& ui, project::SweepParameters& sweep, const project::AudioSettings& audio) {
    const auto clicked = [&](const char* label, const std::string& default_text) {
        return ui.button(label).on_hover_help(trf("Reset to {} (default from Audio Settings)",
                                                  "Réinitialiser à {} (valeur par défaut des réglages audio)",
                                                  default_text),
                                              "sweep-measurements#reset-start-freq-reset-end-freq-buttons");
    };
    const double top_hz = app::sweep_top_hz(audio.sample_rate);
    const app::OrderedEnds ends = app::sweep_frequency_ends(app::sweep_start_range_hz, top_hz);
    double start_hz = sweep.start_freq;
    double end_hz = app::played_sweep_end_hz(sweep, audio.sample_rate);
    const double default_start_hz = audio.default_sweep_start_freq;
    const double default_end_hz = max_of(audio.default_sweep_end_freq, 0.0);
    const bool start =
        clicked(tr("Reset Start Freq", "Réinit. fréq. début"), user_format("{:.0} Hz", default_start_hz));
    if (start)
        ends.set_low(start_hz, end_hz, default_start_hz);
    const bool end = clicked(tr("Reset End Freq", "Réinit. fréq. fin"), default_end_freq_text(default_end_hz));
    if (end)
        ends.set_high(start_hz, end_hz, app::sweep_end_below_hz(default_end_hz, top_hz));
    if (start || end)
        app::store_sweep_ends(sweep, start_hz, end_hz, audio.sample_rate);
    return start || end;
}

bool frequency_rows(gui::Ui& ui, gui::Form& form, project::SweepParameters& sweep,
                    const project::AudioSettings& audio) {
    const SweepFrequencyRows rows = sweep_frequency_rows(ui, form, sweep, audio.sample_rate);
    rows.start.on_hover_help(tr("Sweep start frequency - cutoff of the 4th-order Butterworth high-pass filter that "
                                "protects the driver (-3 dB here, -24 dB/octave below).",
                                "Fréquence de début du balayage - coupure du filtre passe-haut Butterworth d'ordre 4 "
                                "qui protège le haut-parleur (-3 dB ici, -24 dB/octave en dessous)."),
                             "sweep-measurements#start-frequency");
    rows.end.on_hover_help(
        tr("End of the full-amplitude band. \"Auto\" = 1/48 octave below Nyquist.\nAbove it, a sin² "
           "fade-out runs to min(Nyquist, ×2) and the sweep\nexcites nothing higher - lower it to keep "
           "a cone-breakup resonance out\nof the capture. No filter: the response stays flat up to this "
           "frequency.",
           "Fin de la bande à pleine amplitude. «\u00a0Auto\u00a0» = 1/48 d'octave sous Nyquist.\n"
           "Au-delà, une atténuation en sin² s'étend jusqu'à min(Nyquist, ×2) et le balayage n'excite "
           "rien de plus haut - abaissez-la pour exclure de la capture une résonance de fractionnement "
           "de membrane. Pas de filtre\u00a0: la réponse reste plate jusqu'à cette fréquence."),
        "sweep-measurements#end-frequency");
    bool changed = rows.changed();
    form.row("", [&] { changed |= sweep_frequency_reset_buttons(ui, sweep, audio); });
    return changed;
}

} // namespace

bool sweep_params_row(gui::Ui& ui, gui::Form& form, project::CaptureSettings& capture,
                      const project::AudioSettings& audio) {
    project::SweepParameters& sweep = capture.sweep_params;
    bool changed = form.number(tr("Duration:", "Durée\u00a0:"), sweep.duration_seconds,
                               field(app::sweep_duration_range_s, {.decimals = 2, .speed = 0.1, .suffix = " s"}));
    changed |= form.number(tr("Level:", "Niveau\u00a0:"), sweep.level_db,
                           field(app::sweep_level_range_db, {.decimals = 1, .speed = 0.1, .unit = FieldUnit::Db}));

    capture.output_channel = app::usable_sweep_channel(capture.output_channel, audio);
    form.label(tr("Output Ch:", "Voie sortie\u00a0:"));
    changed |= channel_selector(ui, "output_channel_selector", capture.output_channel, audio.output_channels,
                                app::timing_reference_output(audio));

    changed |= frequency_rows(ui, form, sweep, audio);
    changed |= form.number(tr("Averages:", "Moyennes\u00a0:"), sweep.averages,
                           field(app::sweep_averages_range, {.speed = 0.1}));
    return changed;
}

SweepFrequencyRows sweep_frequency_rows(gui::Ui& ui, gui::Form& form, project::SweepParameters& sweep,
                                        std::uint32_t sample_rate) {
    const double top_hz = app::sweep_top_hz(sample_rate);
    const app::OrderedEnds ends = app::sweep_frequency_ends(app::sweep_start_range_hz, top_hz);
    const double played_hz = app::played_sweep_end_hz(sweep, sample_rate);
    double start_hz = sweep.start_freq;
    double end_hz = played_hz;
    const auto text = [&](double freq_hz) {
        if (app::stored_sweep_end_hz(freq_hz, top_hz) == 0.0)
            return std::string(auto_text);
        return freq_hz >= 1000.0 ? user_format("{:.2} kHz", freq_hz / 1000.0) : user_format("{:.0} Hz", freq_hz);
    };
    const auto parse = [&](std::string_view typed) { return parse_frequency(typed, top_hz); };

    SweepFrequencyRows rows;
    form.label(tr("Start Freq:", "Fréq. début\u00a0:"));
    rows.start = ordered_end_field(ui, End::Low, ends, start_hz, end_hz,
                                   field(ends.low_bounds, {.decimals = 0, .unit = FieldUnit::Hz}));
    form.label(tr("End Freq:", "Fréq. fin\u00a0:"));
    rows.end = ordered_end_field(ui, End::High, ends, start_hz, end_hz,
                                 field(ends.high_bounds, {.speed = 50, .format = text, .parse = parse}));
    if (rows.changed())
        app::store_sweep_ends(sweep, start_hz, end_hz, sample_rate);
    return rows;
}

std::string default_end_freq_text(double freq_hz) {
    return freq_hz < 1.0 ? std::string(auto_text) : user_format("{:.0} Hz", freq_hz);
}

TypedNumber default_end_freq_parse(std::string_view text) {
    return trim(text).empty() ? 0.0 : parse_frequency(text, 0.0);
}

gui::Response channel_selector(gui::Ui& ui, gui::Id id, std::size_t& channel, std::size_t count,
                               std::optional<std::size_t> excluded) {
    bool changed = false;
    gui::Response response = gui::combo_box(ui, id, sformat("{}", channel + 1), {.width = field_width}, [&] {
        for (std::size_t entry = 0; entry < count; ++entry)
            if (entry != excluded)
                changed |= gui::selectable_value(ui, channel, entry, sformat("{}", entry + 1));
    });
    response.edits_value = true;
    response.changed = changed;
    return response;
}

bool channel_selector_with_warning(gui::Ui& ui, gui::Id id, std::size_t& channel, std::size_t count,
                                   std::size_t other_channel, std::string_view warning) {
    if (channel >= count)
        channel = 0;
    const bool changed = channel_selector(ui, id, channel, count);
    if (channel == other_channel)
        gui::kind_label(ui, gui::StatusKind::Warning, warning);
    return changed;
}

} // namespace korvel::ui
