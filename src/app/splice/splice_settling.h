#pragma once

#include "app/filters/value_range.h"
#include "app/splice/far_field_level.h"
#include "app/splice/splice_cache.h"
#include "app/splice/splice_ranges.h"
#include "base/samples.h"
#include "project/driver.h"

#include <cstddef>
#include <optional>

/// A splice as the wizard shows it and an application applies it: the recipe the user left, brought in line with what
/// the driver and the captures are now. The wizard settles the copy that it shows and edits in every frame, whichever
/// step it draws, settling it afresh only when something that settling reads has changed (`SettledSplice`); the
/// assistant settles the copy it stores, and an application the copy it applies. None of them writes the project: the
/// wizard's copy reaches it with the user's next edit, through `store_nearfield_splice`.
namespace korvel::app {

/// What settling a splice moved, and what it found on the way.
struct SpliceSettling {
    bool window_reset = false;               ///< The far-field window was empty or ran past the on-axis capture.
    bool band_held = false;                  ///< The transition band was pulled back within its bounds.
    OrderedEnds band_ends = transition_ends; ///< The bounds the transition band is held within.
    std::optional<double> low_level_db;      ///< The level of the low frequencies, which the level follows.
    bool level_followed = false;
    std::optional<double> matched_offset_ms; ///< The matched time offset, which the offset follows.
    bool offset_followed = false;

    bool moved() const { return window_reset || band_held || level_followed || offset_followed; }
};

/// What settling reads of the driver: its on-axis capture, the rate of its measurements and the sweep that captured it.
struct SettlingDriver {
    Samples capture;             ///< The first measurement's raw response; empty without a measurement.
    std::size_t fs = 0;          ///< The driver's `init_fs`.
    double sweep_start_hz = 0.0; ///< The start of the program's own sweep that captured it, else 0.

    static SettlingDriver of(const project::Driver& driver);

    /// The same capture (by its buffer, as a job's landing compares it), at the same rate, from the same sweep.
    bool operator==(const SettlingDriver& other) const {
        return capture.same_buffer(other.capture) && fs == other.fs && sweep_start_hz == other.sweep_start_hz;
    }
};

/// The level of the prediction against the far field over the low band (`acoustics::low_frequency_level_band`),
/// both through the far-field window; nothing without a prediction, a far-field response, a band wide enough, or with
/// an element at another rate than the capture. `sweep_start_hz` is the far-field sweep's start, or 0.
std::optional<double> low_frequency_level_db(SpliceCache& cache, const project::SpliceProject& splice,
                                             const OnAxisCapture& capture, double sweep_start_hz);

/// Settles the splice for the driver it belongs to, whose enclosure it is already resolved on: each capture through
/// its window where it has none yet; then, once the driver has an on-axis capture, a far-field window that is empty
/// or runs past it reset to 0 - 20 ms, the transition band held within the valid blend range (unless unlocked), and,
/// with the enclosure's geometry and a prediction, the predicted level and the time offset moved onto the
/// low-frequency level and the matched offset while they are not chosen by hand. Settling a settled splice moves
/// nothing. The costly curves come from `cache`.
SpliceSettling settle_splice(project::SpliceProject& splice, const project::Driver& driver, SpliceCache& cache);
SpliceSettling settle_splice(project::SpliceProject& splice, const SettlingDriver& driver, SpliceCache& cache);

} // namespace korvel::app
