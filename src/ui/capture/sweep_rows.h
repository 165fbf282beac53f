#pragma once

#include "gui/widgets/form.h"
#include "project/settings/audio_settings.h"

/// The controls that set what a sweep plays, and where.
namespace korvel::ui {

/// The rows of duration, level, output, start, end and averages; true when one was edited. An output that cannot be
/// used is replaced, which is no edit.
bool sweep_params_row(gui::Ui& ui, gui::Form& form, project::CaptureSettings& capture,
                      const project::AudioSettings& audio);

/// The Start and End rows of a sweep.
struct SweepFrequencyRows {
    gui::Response start;
    gui::Response end;

    [[nodiscard]] bool changed() const { return start.changed || end.changed; }
};

/// The Start and End rows of a sweep played at `sample_rate`, each pushing the other to keep the end half an octave
/// above the start at least. End shows the end that is played, "Auto" at the top, 1/48 octave below Nyquist.
SweepFrequencyRows sweep_frequency_rows(gui::Ui& ui, gui::Form& form, project::SweepParameters& sweep,
                                        std::uint32_t sample_rate);

/// The texts of the default end frequency, for a number field: 0 reads "Auto", and so does an empty field.
std::string default_end_freq_text(double freq_hz);
TypedNumber default_end_freq_parse(std::string_view text);

/// A list of `count` channels, shown from 1, without the `excluded` one.
gui::Response channel_selector(gui::Ui& ui, gui::Id id, std::size_t& channel, std::size_t count,
                               std::optional<std::size_t> excluded = {});

/// Such a list, followed by a warning while it shows `other_channel`; true when the user picked another channel.
bool channel_selector_with_warning(gui::Ui& ui, gui::Id id, std::size_t& channel, std::size_t count,
                                   std::size_t other_channel, std::string_view warning);

} // namespace korvel::ui
