#pragma once

#include "app/filters/value_range.h"
#include "dsp/design/correction_settings.h"

#include <cstdint>
#include <span>
#include <string_view>

/// The numbers of a FIR correction that its window and the assistant both edit, each described once. The apply
/// functions change the record only: whoever holds it reports the change.
namespace korvel::app {

/// One number of a correction: its key, its unit, the range of each front end and the one function that applies it.
/// A fraction is given in percent by both front ends.
struct CorrectionNumber {
    std::string_view key;  ///< The assistant's parameter.
    std::string_view unit; ///< As the assistant's texts write it, with its leading space; empty for none.
    ValueRange (*window_range)(const dsp::COR& cor, double nyquist_hz); ///< The field's.
    ValueRange tool_range;                                              ///< The assistant refuses a value outside it.
    double (*value)(const dsp::COR& cor);
    void (*apply)(dsp::COR& cor, double value);
};

/// Every row.
std::span<const CorrectionNumber> correction_numbers();

/// The row with this key; it must exist.
const CorrectionNumber& correction_number(std::string_view key);

/// The two frequency bands of a correction: where the magnitude and the phase are corrected.
enum class CorrectionBand : std::uint8_t { Magnitude, Phase };

/// The rows of a band's lower and upper edges.
struct BandEdges {
    const CorrectionNumber& start;
    const CorrectionNumber& end;
};

BandEdges band_edges(CorrectionBand band);

/// Where the window keeps a band: from 5 Hz for the magnitude, from 0 Hz for the phase, up to the Nyquist frequency.
ValueRange band_bounds(CorrectionBand band, double nyquist_hz);

/// A band as either front end may store it: within the assistant's audible range, or up to the window's Nyquist
/// frequency; a band opened from empty has its upper edge 1 Hz above the lower one, as the window opens it.
OrderedEnds stored_band_ends(CorrectionBand band, double nyquist_hz);

/// Opens a band that an edit in the window closed: its lower edge stays below the Nyquist frequency and the upper one
/// 1 Hz above it. The assistant refuses an empty band instead.
void keep_band_open(dsp::COR& cor, CorrectionBand band, double nyquist_hz);

} // namespace korvel::app
