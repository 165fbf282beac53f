#pragma once

#include "project/project.h"

#include <cstdint>
#include <optional>
#include <string>

/// The room's first reflection as the splice reads it for its far-field window: found in the driver's far-field
/// captures above 1 kHz, in those of another driver of its enclosure measured from the same place, or reckoned from the
/// distance to the nearest reflecting surface.
namespace korvel::app {

struct FirstReflectionFinding {
    enum class Source : std::uint8_t { ThisDriver, OtherDriver, NearestSurface };

    /// Captures that found the same reflection: this driver's when `driver` is none, else those of the driver named.
    struct Corroboration {
        std::optional<std::string> driver;
        std::optional<double> probability;
    };

    bool found = false;                ///< False: the captures were searched and showed none.
    double delay_ms = 0.0;             ///< After the direct sound.
    double direct_ms = 0.0;            ///< The direct sound's time in the on-axis capture.
    bool confident = true;             ///< False: a hint only, which a woofer's own ringing may have hidden.
    std::optional<double> probability; ///< That the event is the first reflection, 0 to 1.
    Source source = Source::ThisDriver;
    std::string other_driver; ///< The name of the driver whose captures found it, for `OtherDriver`.
    std::optional<Corroboration> corroboration;

    /// When the reflection reaches the microphone, on the capture's own time axis.
    double reflection_ms() const { return direct_ms + delay_ms; }

    /// The probability to show: the finding's own, else its corroboration's.
    std::optional<double> shown_probability() const;
};

/// The finding for the driver at `index`, from its captures, the other drivers of its enclosure and its splice's
/// nearest surface; nothing when its own captures cannot be searched.
std::optional<FirstReflectionFinding> find_first_reflection(const project::Project& project, std::size_t index);

/// The finding of a wizard, searched again only when the captures, the geometry or the other drivers change.
struct FirstReflectionSearch {
    std::optional<std::uint64_t> key; ///< Of what the last search read; none before the first.
    std::optional<FirstReflectionFinding> finding;

    /// Whether a search has been made, whatever it found.
    bool searched() const { return key.has_value(); }
};

/// Brings the search up to date for the driver at `index`.
void refresh_first_reflection(FirstReflectionSearch& search, const project::Project& project, std::size_t index);

/// How much of the reflection a window stopping at `stop_ms` keeps (its fade ends 0.5 ms later).
double reflection_kept_ms(const FirstReflectionFinding& finding, double stop_ms);

/// The stop that ends the window's fade as the reflection arrives, kept 0.1 ms past the start and within the capture.
double stop_before_reflection(const FirstReflectionFinding& finding, double start_ms, double capture_length_ms);

} // namespace korvel::app
