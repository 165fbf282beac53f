#pragma once

#include "acoustics/room/room_analysis.h"
#include "base/language.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the room analysis says of its figures, in both languages. The Room Analysis window shows them in the user's
/// language and the assistant's report in English, so that both say the same thing in the same words.
namespace korvel::acoustics {

/// An octave band's centre as a table names it ("31.5 Hz", "1 kHz"), with the decimal mark of the current language.
std::string band_label(double freq_hz);

/// How much farther than the direct sound a copy that comes back `delay_s` after it has travelled, in metres.
double farther_m(double delay_s);

inline constexpr Text band_header{"Band", "Bande"};
inline constexpr Text positions_header{"Positions", "Positions"};

/// What the decay times' table shows with several positions.
inline constexpr Text mean_of_positions{"Mean of the positions", "Moyenne des positions"};

/// The decay times' table: the band, then EDT, T20 and T30 in seconds.
inline constexpr std::array<Text, 4> decay_table_header{
    {band_header, {"EDT (s)", "EDT (s)"}, {"T20 (s)", "T20 (s)"}, {"T30 (s)", "T30 (s)"}}};

/// Why a decay time is marked with "*": too short for its band, whose filter's own ringing may lengthen it.
inline constexpr Text lengthened_reason{"lengthened by the band filter (too short for its band)",
                                        "allongé par le filtre de bande (trop court pour sa bande)"};

/// Under the decay times' table, where some mean is of lengthened figures only: what its "*" says. None elsewhere.
std::optional<Phrase> lengthened_mean_note(const RoomAnalysis& analysis);

/// What a decay time needs beyond its band's range over the noise (ISO 3382-1's 20, 35 and 45 dB): a band whose noise
/// would scatter the time by more than its precision needs to stand further over it.
inline constexpr Text decay_scatter_rule{
    "and further where the noise's scatter would move the time by more than 5 % (10 dB further for each tenfold of "
    "that move), as its reason then says",
    "et davantage là où la dispersion du bruit changerait le temps de plus de 5 % (10 dB de plus pour chaque "
    "décuple de ce changement), comme sa raison le dit alors"};

/// Where clarity is read: from 125 Hz, where the band stands over its noise by `clarity_range_db`, and further where
/// the noise's scatter would move a figure past its accuracy.
Phrase clarity_range_rule();

/// Why a position has no figure in a band that its response holds nothing of.
inline constexpr Text band_empty_reason{"the response holds nothing in this band",
                                        "la réponse ne contient rien dans cette bande"};

/// Under the decay times' table, where some mean reads `mark` (no position has that time): why, for each such band
/// and time, as each position gives it. None where every mean has a figure.
std::optional<Phrase> decay_mean_note(const RoomAnalysis& analysis, std::string_view mark);

/// Why a decay time is missing or doubtful: its band too little over the noise, a response that ends too soon, or a
/// decay too short for its band. Empty for a valid time.
Phrase decay_time_reason(const DecayTime& time);

/// Why a band's `metric` is missing or doubtful, as `decay_time_reason` says it, naming the rounding of the file's
/// samples where that is the band's noise.
Phrase decay_time_reason(const BandResult& band, DecayMetric metric);

/// In place of the decay plot, where no band of any position has a `metric`: the reason every band gives where they
/// all give one, else where to read each. None where some band has one.
std::optional<Phrase> no_decay_time_text(const RoomAnalysis& analysis, DecayMetric metric);

/// Under the decay times' table, where some band's noise is no more than the rounding of the file's own samples: in
/// which bands, naming the positions where there are several. None where no band's is.
std::optional<Phrase> rounding_noise_note(const RoomAnalysis& analysis);

/// The clarity table: the band, then C50, C80, D50 and Ts; with several positions `positions_header` follows.
inline constexpr std::array<Text, 5> clarity_table_header{
    {band_header, {"C50 (dB)", "C50 (dB)"}, {"C80 (dB)", "C80 (dB)"}, {"D50 (%)", "D50 (%)"}, {"Ts (ms)", "Ts (ms)"}}};

/// Whether no band has a clarity figure at any position: the clarity tab then says why in place of its plot and table.
bool clarity_has_no_figure(const RoomAnalysis& analysis);

/// Whether the assistant's clarity section says why in place of its table: where no band has a clarity, or no figure
/// is in any band because every response is too short after its direct sound.
bool clarity_leaves_no_band(const RoomAnalysis& analysis);

/// Why no band has a clarity: the responses too short after their direct sound, else each band's reason as the notes
/// under the table give it.
Phrase no_clarity_text(const RoomAnalysis& analysis);

/// Under a clarity table, where a response is too short for a figure: why it reads `mark` (the table's sign of a
/// missing figure) or counts fewer positions, naming the positions cut short where there are several. None where no
/// response is too short.
std::optional<Phrase> clarity_cut_short_note(const RoomAnalysis& analysis, std::string_view mark);

/// Under a clarity table, where a response ends in its decay too soon for some figure: why it reads `mark` (the
/// table's sign of a missing figure), in which bands, naming the positions where there are several. None where no
/// figure is withheld for it.
std::optional<Phrase> clarity_cut_in_decay_note(const RoomAnalysis& analysis, std::string_view mark);

/// Under a clarity table, where a band falls to its floor before 50 or 80 ms and nothing of it follows (an anechoic
/// response): why its figures read `mark`, in which bands, naming the positions where there are several. None where no
/// figure is withheld for it.
std::optional<Phrase> clarity_without_late_energy_note(const RoomAnalysis& analysis, std::string_view mark);

/// Under a clarity table, where what follows a band's direct sound lies mostly outside the band (an anechoic
/// response's, whose filter reads there what its skirts pass): why its figures read `mark`, in which bands, naming the
/// positions where there are several. None where no figure is withheld for it.
std::optional<Phrase> clarity_outside_band_note(const RoomAnalysis& analysis, std::string_view mark);

/// Why a band's clarity is withheld for the noise's scatter, as its decay times say it: how far it stands over the
/// noise and how far it would need to.
Phrase clarity_noise_reason(const BandResult& band);

/// Under the clarity table, where some band's clarity is withheld for the noise's scatter: how far each such band
/// stands over its noise and how far it would need to, naming the positions where there are several.
std::optional<Phrase> clarity_noise_note(const RoomAnalysis& analysis, std::string_view mark);

/// Every note that a clarity table holds under it, in their order: why figures read `mark` or count fewer positions.
std::vector<Phrase> clarity_table_notes(const RoomAnalysis& analysis, std::string_view mark);

/// The reflections' table: delay, extra path and level; with several positions `positions_header` follows.
inline constexpr std::array<Text, 3> reflection_table_header{
    {{"Delay (ms)", "Retard (ms)"}, {"Farther (m)", "Plus loin (m)"}, {"Level", "Niveau"}}};

/// Why the reflections of a response were not read; empty when they were.
Phrase reflection_reading_text(ReflectionReading reading);

/// Where no response holds the 60 ms after its direct sound that a reflection is read in.
inline constexpr Text responses_too_short_for_reflections{
    "No reflection read: the responses are too short (60 ms after the direct sound needed).",
    "Aucune réflexion lue\u00a0: les réponses sont trop courtes (il faut 60 ms après le son direct)."};

/// Where the reflections were read and none is listed.
inline constexpr Text no_listed_reflection{"No reflection of 0.1 or more.", "Aucune réflexion de 0,1 ou plus."};

/// A position's reflection-free zone, as a line that begins with its name: where it ends, or why it was not read.
Phrase reflection_free_zone_line(const PositionAnalysis& position);

/// Where the spread of the positions cannot be read.
inline constexpr Text spread_needs_two_positions{"The spread needs two positions or more.",
                                                 "La dispersion demande au moins deux positions."};

/// The modes' table: frequency, T60, Q, level and whether the mode rings longer than the room.
inline constexpr std::array<Text, 5> modes_table_header{{{"Frequency (Hz)", "Fréquence (Hz)"},
                                                         {"T60 (s)", "T60 (s)"},
                                                         {"Q", "Q"},
                                                         {"Level (dB)", "Niveau (dB)"},
                                                         {"Rings longer than the room", "Résonne plus que la pièce"}}};

/// A cell of the modes' table's last column.
inline constexpr Text rings_longer_yes{"yes", "oui"};
inline constexpr Text rings_longer_no{"no", "non"};

/// A mode as its line over a plot of levels reads: its frequency and T60, and the room's T20 above its modes
/// (`room_mid_t20`) where that is known.
Phrase mode_line_text(const RoomMode& mode, std::optional<double> room_t20_s);

/// The Schroeder frequency as its line over a plot of levels reads.
Phrase schroeder_line_text(double freq_hz);

/// Where no mode is found under 250 Hz.
inline constexpr Text no_mode_found{"None found.", "Aucun trouvé."};

/// Where the findings name nothing.
inline constexpr Text nothing_found{"Nothing found.", "Rien de notable."};

} // namespace korvel::acoustics
