#pragma once

#include "project/driver.h"

#include <optional>

/// The room's first reflection as the splice reads it for its far-field window: found in the driver's far-field
/// captures above 1 kHz, or reckoned from the distance to the nearest reflecting surface.
namespace korvel::app {

struct FirstReflectionFinding {
    enum class Source : std::uint8_t { ThisDriver, NearestSurface };

    bool found = false;                ///< False: the captures were searched and showed none.
    double delay_ms = 0.0;             ///< After the direct sound.
    double direct_ms = 0.0;            ///< The direct sound's time in the on-axis capture.
    bool confident = true;             ///< False: a hint only, which a woofer's own ringing may have hidden.
    std::optional<double> probability; ///< That the event is the first reflection, 0 to 1.
    Source source = Source::ThisDriver;

    /// When the reflection reaches the microphone, on the capture's own time axis.
    double reflection_ms() const { return direct_ms + delay_ms; }
};

/// The finding for the driver's captures and the splice's nearest surface; nothing without captures or a rate.
std::optional<FirstReflectionFinding> find_first_reflection(const project::Driver& driver,
                                                            const project::SpliceProject& splice);

/// How much of the reflection a window stopping at `stop_ms` keeps (its fade ends 0.5 ms later).
double reflection_kept_ms(const FirstReflectionFinding& finding, double stop_ms);

/// The stop that ends the window's fade as the reflection arrives, kept 0.1 ms past the start and within the capture.
double stop_before_reflection(const FirstReflectionFinding& finding, double start_ms, double capture_length_ms);

} // namespace korvel::app
