#pragma once

#include "dsp3/error.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

/// A preset's input equalizer: nine sections at the module's 93 750 Hz.
namespace korvel::dsp3 {

enum class EqKind : std::uint8_t { BoostCut, ShelfLo, ShelfHi };

/// A parametric band.
struct EqBand {
    double freq_hz = 1000.0;
    double q = 0.7;
    double gain_db = 0.0;
    EqKind kind = EqKind::BoostCut;
    bool enabled = true;

    bool operator==(const EqBand&) const = default;
};

/// (b0 + b1 z^-1 + b2 z^-2) / (1 - a1 z^-1 - a2 z^-2): the feedback terms carry the module's sign, the opposite of a
/// `dsp::SecondOrderSection`'s.
struct EqBiquad {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    bool operator==(const EqBiquad&) const = default;
};

/// The section that passes the signal unchanged.
struct EqOff {
    bool operator==(const EqOff&) const = default;
};

using EqSection = std::variant<EqOff, EqBand, EqBiquad>;

inline constexpr std::size_t eq_section_count = 9;

/// What a write does with the preset's equalizer switch.
enum class EqSwitch : std::uint8_t { Off = 0, On = 1, Keep = 2 };

struct InputEq {
    std::array<EqSection, eq_section_count> sections;
    EqSwitch on_off = EqSwitch::Keep;

    bool operator==(const InputEq&) const = default;
};

/// One section as the module stores it: five coefficients in 8.24, and the band it was made from, if any.
struct StoredEqSection {
    std::array<std::int32_t, 5> coefficients{1 << 24, 0, 0, 0, 0}; ///< b0, b1, b2, a1, a2.
    std::optional<EqBand> band;

    bool operator==(const StoredEqSection&) const = default;
};

/// One preset's equalizer as read from the module.
struct InputEqRecord {
    std::array<StoredEqSection, eq_section_count> sections;

    bool operator==(const InputEqRecord&) const = default;
};

/// The band frequencies of the default equalizer, in Hz.
inline constexpr std::array<double, eq_section_count> default_band_freqs_hz{50,   100,  200,   500,  1000,
                                                                            2000, 5000, 10000, 16000};

/// The default band of section `index`: enabled BoostCut, Q 0.7, 0 dB.
EqBand default_eq_band(std::size_t index);

/// Nine default bands.
InputEq default_input_eq();

/// The module's biquad for a band at 93 750 Hz (Bristow-Johnson's cookbook); a disabled band is the identity.
Dsp3Result<EqBiquad> eq_band_biquad(const EqBand& band);

/// The biquad of a section; a raw biquad must be stable (|a2| < 1 and 1 - a2 > |a1|).
Dsp3Result<EqBiquad> eq_section_biquad(const EqSection& section);

/// The level of the biquad at a frequency, in dB.
double biquad_magnitude_db(const EqBiquad& biquad, double freq_hz);

/// A section (b0, b1, b2, a0, a1, a2) normalised by a0, with the module's sign on a1 and a2.
Dsp3Result<EqBiquad> eq_biquad_from_section(double b0, double b1, double b2, double a0, double a1, double a2);

/// The biquads first, then `Off` sections; ten or more are refused.
Dsp3Result<InputEq> input_eq_from_biquads(std::span<const EqBiquad> biquads);

/// The biquad's coefficients as the module stores them: b0, b1, b2, a1 and a2 in 8.24.
Dsp3Result<std::array<std::int32_t, 5>> stored_coefficients(const EqBiquad& biquad);

/// What a stored record means: identity sections are `Off`, a band that gives exactly the stored coefficients is a
/// `Band`, anything else a `Biquad`.
InputEq input_eq_from_record(const InputEqRecord& record);

} // namespace korvel::dsp3
