#include "app/filters/correction_fields.h"

#include "app/filters/crossover_rules.h"
#include "app/filters/field_table.h"
#include "base/language.h"

namespace korvel::app {
namespace {

using dsp::COR;

constexpr ValueRange percent_range{0, 100};
constexpr ValueRange correction_gain_range{-20, 20};
constexpr ValueRange correction_kaiser_beta_range{0, 50};
constexpr ValueRange phase_offset_range{-180, 180};
constexpr ValueRange guard_tolerance_range{0.1, 15};

/// The window's field stops at 30 dB; the assistant may ask for up to 60.
constexpr ValueRange window_attenuation_range{0, 30};
constexpr ValueRange assistant_attenuation_range{0, 60};

/// The assistant's bands lie within the audible range whatever the sample rate; the window's end at the Nyquist
/// frequency.
constexpr ValueRange assistant_band_start_range{0, 30000};
constexpr ValueRange assistant_band_end_range{1, 30000};

/// How far apart the window opens a band that an edit closed.
constexpr double band_opening_hz = 1;

/// A band's lower edge stays below its upper one and 1 Hz below the Nyquist frequency.
ValueRange band_start_range(double f_max, ValueRange bounds) {
    return {bounds.min, max_of(bounds.min, min_of(f_max, bounds.max - band_opening_hz))};
}

template <CorrectionBand band>
ValueRange window_start_range(const COR& cor, double nyquist_hz) {
    return band_start_range(band_edges(band).end.value(cor), band_bounds(band, nyquist_hz));
}

template <CorrectionBand band>
ValueRange window_end_range(const COR& cor, double nyquist_hz) {
    return {band_edges(band).start.value(cor), band_bounds(band, nyquist_hz).max};
}

/// A fraction of the record, shown and given in percent.
template <double COR::*member>
double percent_of(const COR& cor) {
    return cor.*member * 100;
}

template <double COR::*member>
void set_percent(COR& cor, double percent) {
    cor.*member = percent / 100;
}

constexpr CorrectionNumber rows[] = {
    {"f_min_hz", " Hz", window_start_range<CorrectionBand::Magnitude>, assistant_band_start_range,
     member_value<&COR::f_min>, set_member<&COR::f_min>},
    {"f_max_hz", " Hz", window_end_range<CorrectionBand::Magnitude>, assistant_band_end_range,
     member_value<&COR::f_max>, set_member<&COR::f_max>},
    {"strength_percent", " %", fixed_range<percent_range>, percent_range, percent_of<&COR::strength>,
     set_percent<&COR::strength>},
    {"gain_db", " dB", fixed_range<correction_gain_range>, correction_gain_range, member_value<&COR::gain>,
     set_member<&COR::gain>},
    {"max_attenuation_db", " dB", fixed_range<window_attenuation_range>, assistant_attenuation_range,
     member_value<&COR::db_range>, set_member<&COR::db_range>},
    {"kaiser_beta", "", fixed_range<correction_kaiser_beta_range>, correction_kaiser_beta_range,
     member_value<&COR::kaiser_beta>, set_member<&COR::kaiser_beta>},
    {"causality", "", fixed_range<causality_range>, causality_range, member_value<&COR::causality>,
     set_member<&COR::causality>},
    {"phase_f_min_hz", " Hz", window_start_range<CorrectionBand::Phase>, assistant_band_start_range,
     member_value<&COR::phase_f_min>, set_member<&COR::phase_f_min>},
    {"phase_f_max_hz", " Hz", window_end_range<CorrectionBand::Phase>, assistant_band_end_range,
     member_value<&COR::phase_f_max>, set_member<&COR::phase_f_max>},
    {"phase_amount_percent", " %", fixed_range<percent_range>, percent_range, percent_of<&COR::phase_amount>,
     set_percent<&COR::phase_amount>},
    {"phase_kaiser_beta", "", fixed_range<correction_kaiser_beta_range>, correction_kaiser_beta_range,
     member_value<&COR::phase_kaiser_beta>, set_member<&COR::phase_kaiser_beta>},
    {"guard_tolerance_db", " dB", fixed_range<guard_tolerance_range>, guard_tolerance_range,
     member_value<&COR::phase_mag_threshold_db>, set_member<&COR::phase_mag_threshold_db>},
    {"phase_offset_deg", "°", fixed_range<phase_offset_range>, phase_offset_range, member_value<&COR::phase_offset_deg>,
     set_member<&COR::phase_offset_deg>},
};

} // namespace

std::span<const CorrectionNumber> correction_numbers() {
    return rows;
}

const CorrectionNumber& correction_number(std::string_view key) {
    return field_row(correction_numbers(), key);
}

BandEdges band_edges(CorrectionBand band) {
    if (band == CorrectionBand::Magnitude)
        return {correction_number("f_min_hz"), correction_number("f_max_hz")};
    return {correction_number("phase_f_min_hz"), correction_number("phase_f_max_hz")};
}

ValueRange band_bounds(CorrectionBand band, double nyquist_hz) {
    return {band == CorrectionBand::Magnitude ? 5.0 : 0.0, nyquist_hz};
}

OrderedEnds stored_band_ends(CorrectionBand band, double nyquist_hz) {
    const ValueRange window = band_bounds(band, nyquist_hz);
    return {{min_of(window.min, assistant_band_start_range.min),
             max_of(window.max - band_opening_hz, assistant_band_start_range.max)},
            {assistant_band_end_range.min, max_of(window.max, assistant_band_end_range.max)},
            band_opening_hz};
}

void keep_band_open(COR& cor, CorrectionBand band, double nyquist_hz) {
    const auto [start, end] = band_edges(band);
    const ValueRange bounds = band_bounds(band, nyquist_hz);
    const double f_min = start.value(cor);
    if (f_min < end.value(cor))
        return;
    const double opened_min = min_of(f_min, bounds.max - band_opening_hz);
    start.apply(cor, opened_min);
    end.apply(cor, min_of(opened_min + band_opening_hz, bounds.max));
}

} // namespace korvel::app
