#pragma once

#include "base/job.h"
#include "engine/analysis/found_ranges.h"
#include "engine/analysis/latest_job.h"
#include "engine/analysis/spectrogram.h"
#include "engine/analysis/spectrogram_image.h"

#include <functional>
#include <memory>
#include <optional>

namespace korvel::engine {

/// The response that the spectrogram analyses, and what comes with it from the project and the settings.
struct SpectrogramSource {
    Samples response;
    double rate_hz = 0.0;
    double time_offset_ms = 0.0;
    bool room_calibration = false;
    std::size_t resolution = 4096;          ///< The stored setting; `spectrogram_resolution` makes it valid.
    double group_delay_smoothing_oct = 0.0; ///< The main graphs' smoothing.
};

/// A picture for the display, and the bytes to draw it into: side × side colours of 4 bytes, red first.
struct PictureCanvas {
    std::shared_ptr<const void> picture;
    std::span<std::uint8_t> pixels;
};

/// Gives, on the worker, a picture of `side` × `side` pixels to draw into.
using PictureMaker = std::function<PictureCanvas(std::size_t side)>;

/// A finished job: the map, its smoothed copy, and the picture of the latter.
struct SpectrogramResult {
    SharedSpectrogram data;
    SharedSpectrogram smoothed;
    double smoothing_oct = 0.0; ///< The half-width that `smoothed` was made with.
    SharedLevels levels;        ///< Of `smoothed`, against the reference of the picture.
    SpectrogramFrame frame;
    std::shared_ptr<const void> picture;
};

/// What an edit of the spectrogram's own settings asks of its jobs. The map is its window's own computation, of its
/// own settings and of a response that `update` compares: no change of the project and no recompute of its curves
/// reaches it, and the settings that it asks for are no part of what the project's recompute reads.
struct SpectrogramAsk {
    bool compute = false; ///< The map is computed again.
    bool render = false;  ///< The picture is drawn again: of the map at hand, or of the one being computed.

    SpectrogramAsk& operator|=(SpectrogramAsk other) {
        compute |= other.compute;
        render |= other.render;
        return *this;
    }
};

/// What a result found for the automatic settings (`with_found_ranges`): the time range of its own transform's map.
FoundRanges found_ranges(const SpectrogramResult& result);

/// The spectrogram's background work: one computation or rendering at a time, of which the latest counts. Each frame
/// the window calls `poll`, then `update` with what it shows; a change of the inputs starts the job it calls for, and
/// the last picture stays on show meanwhile. Only the interface thread touches it.
class SpectrogramJobs {
public:
    /// Takes a finished job; true when anything changed. What a result found (`found_ranges`) is for the caller to
    /// hand to where the settings are written.
    bool poll();

    /// Starts the job that the inputs call for, unless one runs; `view` is the scale of the view that shows the
    /// picture, and a rendering follows when it pools the map's cells otherwise. True when the order of the axes
    /// changed and a rendering started for it, so that the view forgets its bounds.
    bool update(const SpectrogramSource& source, const project::SpectrogramSettings& live, const PictureMaker& make,
                WakeUp wake_up, MapPoints view = {});

    /// The one way in for an edit of the settings: asks for a computation, for a rendering, or both, cancelling the
    /// job in flight, which is asked again when the ask does not cover it. Nothing when nothing is asked.
    void ask(SpectrogramAsk asked);

    /// Forgets every job and result, as when another project takes this one's place.
    void reset();

    bool job_running() const { return job_.running(); }
    /// Whether a computation or a rendering was asked for and waits for the next `update`.
    bool job_asked_for() const { return recompute_requested_ || rerender_requested_; }
    bool compute_failed() const { return compute_failed_; }
    const std::optional<SpectrogramResult>& result() const { return result_; }

private:
    /// Asks for a computation, cancelling the job in flight; with `rerender_too`, or when that job was a rendering,
    /// for a rendering as well.
    void request_recompute(bool rerender_too);
    /// Asks for a rendering of the map at hand, cancelling the job in flight; a computation it cancels is asked again.
    void request_rerender();

    /// What a computation depends on.
    struct ComputeKey {
        Samples response;
        SpectrogramInput input;
    };
    /// What a rendering depends on, besides its map.
    struct RenderKey {
        bool swap_axes = false;
        bool normalize_per_band = false;
        std::size_t spec_smooth_idx = 0;
        double display_min_db = 0.0;
        double display_max_db = 0.0;
        CellBlock pooling; ///< Of the map at hand, by the view.
    };

    void cancel_job();
    void start_compute(SpectrogramInput input, SpectrogramLook look, double smoothing_oct, const PictureMaker& make,
                       WakeUp wake_up);
    void start_render(SpectrogramLook look, double smoothing_oct, const PictureMaker& make, WakeUp wake_up);

    LatestJob<SpectrogramResult> job_;
    bool job_is_compute_ = false;
    bool compute_failed_ = false;
    bool recompute_requested_ = true;
    bool rerender_requested_ = false;
    std::optional<ComputeKey> last_compute_;
    std::optional<RenderKey> last_render_;
    std::optional<SpectrogramResult> result_;
};

/// The computation's inputs from the source and the live settings, with the tables and clamps applied.
SpectrogramInput spectrogram_input(const SpectrogramSource& source, const project::SpectrogramSettings& live);

/// How the live settings render a map for a view of that scale.
SpectrogramLook spectrogram_look(const project::SpectrogramSettings& live, MapPoints view = {});

} // namespace korvel::engine
