#pragma once

#include "base/language.h"
#include "base/result.h"
#include "dsp/signal/types.h"

#include <cstdint>

/// The text export (VACS) of an impulse response from a Klippel near-field scanner.
namespace korvel::io {

/// An impulse response from time 0.
struct KlippelCurve {
    dsp::Signal samples;
    std::uint64_t sample_rate = 0;
};

/// A direction from the loudspeaker, in degrees.
struct KlippelAngles {
    double theta = 0.0; ///< From its axis.
    double phi = 0.0;   ///< Around that axis.

    bool operator==(const KlippelAngles&) const = default;
};

/// Whether a text, or the start of one, has the header of such an export.
bool is_klippel_export(std::string_view text);

/// The export's curve, whose time steps must be even; `name` is the file's, for the messages.
PhraseResult<KlippelCurve> import_klippel_vacs(std::string_view text, std::string_view name);

/// The direction that the header gives, or else a name such as "phi90_theta30.txt" or "IR090030.txt".
std::optional<KlippelAngles> klippel_angles(std::string_view text, std::string_view name);

} // namespace korvel::io
