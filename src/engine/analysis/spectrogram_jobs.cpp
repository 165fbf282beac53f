#include "engine/analysis/spectrogram_jobs.h"

#include "engine/response/curve_chain.h"

#include <algorithm>
#include <cmath>

namespace korvel::engine {
namespace {

using project::TransformMode;

constexpr double same_value_tolerance = 1e-9;
constexpr double same_level_tolerance_db = 0.05;

bool differs(double a, double b, double tolerance = same_value_tolerance) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) != std::isnan(b);
    return std::abs(a - b) > tolerance;
}

/// Whether two computations would differ. Parameters that the mode does not use do not count.
bool inputs_differ(const SpectrogramInput& a, const SpectrogramInput& b) {
    if (a.mode != b.mode || a.preset_index != b.preset_index || a.resolution != b.resolution ||
        a.room_calibration != b.room_calibration || differs(a.rate_hz, b.rate_hz) ||
        differs(a.freq_min_hz, b.freq_min_hz) || differs(a.freq_max_hz, b.freq_max_hz) ||
        differs(a.group_delay_smoothing_oct, b.group_delay_smoothing_oct) ||
        differs(a.time_offset_ms, b.time_offset_ms))
        return true;
    switch (a.mode) {
    case TransformMode::Stft: return a.window != b.window;
    case TransformMode::Csd: return differs(a.csd_rise_ms, b.csd_rise_ms);
    case TransformMode::BurstDecay:
        return differs(a.burst_q, b.burst_q) || a.burst_periods != b.burst_periods ||
               a.burst_points_per_period != b.burst_points_per_period ||
               a.burst_points_per_octave != b.burst_points_per_octave;
    case TransformMode::Cqt: return false;
    }
    return false;
}

/// The picture of a map, ready for the display; nothing when cancelled. A smoothed copy made with the same width
/// is taken as it is, and so are its levels against the same reference.
std::optional<SpectrogramResult> finish(SharedSpectrogram data, double smoothing_oct, SharedSpectrogram smoothed_before,
                                        SharedLevels levels_before, const SpectrogramLook& look,
                                        const PictureMaker& make, const std::atomic<bool>& cancel) {
    if (!smoothed_before || (levels_before && levels_before->per_band_reference != look.per_band_reference))
        levels_before = nullptr;
    std::optional<SharedSpectrogram> smoothed =
        smoothed_before ? std::optional(std::move(smoothed_before)) : smooth_spectrogram(data, smoothing_oct, cancel);
    if (!smoothed)
        return std::nullopt;
    SharedLevels levels = std::move(levels_before);
    if (!levels) {
        std::optional<SpectrogramLevels> made = spectrogram_levels(**smoothed, look.per_band_reference, cancel);
        if (!made)
            return std::nullopt;
        levels = std::make_shared<const SpectrogramLevels>(std::move(*made));
    }
    const SpectrogramLayout layout = spectrogram_layout(**smoothed, look);
    // A picture of 8192 × 8192 is 268 MB: a job cancelled meanwhile, as each step of a drag cancels the last one,
    // asks for none.
    if (cancel.load(std::memory_order_relaxed))
        return std::nullopt;
    PictureCanvas canvas = make(layout.frame.side);
    if (!draw_spectrogram_image(*levels, look, layout, canvas.pixels, cancel))
        return std::nullopt;
    SpectrogramResult result{.data = std::move(data),
                             .smoothed = std::move(*smoothed),
                             .smoothing_oct = smoothing_oct,
                             .levels = std::move(levels),
                             .frame = layout.frame,
                             .picture = std::move(canvas.picture)};
    return result;
}

} // namespace

SpectrogramInput spectrogram_input(const SpectrogramSource& source, const project::SpectrogramSettings& live) {
    const std::size_t division = burst_bandwidth_division(live.burst_bw_idx);
    return {.response = source.response,
            .rate_hz = source.rate_hz,
            .mode = live.transform_mode,
            .preset_index = mode_preset_index(live),
            .window = live.window_type,
            .resolution = spectrogram_resolution(source.resolution),
            .freq_min_hz = live.freq_min_hz,
            .freq_max_hz = live.freq_max_hz,
            .csd_rise_ms = live.csd_rise_ms,
            .burst_q = burst_q(division),
            .burst_periods = clamped_burst_periods(live),
            .burst_points_per_period = clamped_burst_points_per_period(live.burst_pts_per_period),
            .burst_points_per_octave = clamped_burst_points_per_octave(live.burst_freq_ppo),
            .group_delay_smoothing_oct = source.group_delay_smoothing_oct,
            .time_offset_ms = source.time_offset_ms,
            .room_calibration = source.room_calibration};
}

SpectrogramLook spectrogram_look(const project::SpectrogramSettings& live, MapPoints view) {
    return {.min_db = live.display_min_db,
            .max_db = live.display_max_db,
            .time_horizontal = !live.swap_axes,
            .per_band_reference = live.normalize_per_band,
            .crop = mode_time_crop(live),
            .view = view};
}

FoundRanges found_ranges(const SpectrogramResult& result) {
    return {.mode = result.data->mode,
            .shown_time_start = result.frame.shown_time_start,
            .shown_time_end = result.frame.shown_time_end};
}

bool SpectrogramJobs::poll() {
    std::optional<std::optional<SpectrogramResult>> outcome = job_.poll();
    if (!outcome)
        return false;
    if (!*outcome) {
        if (job_is_compute_) {
            compute_failed_ = true;
            result_.reset();
        }
        return true;
    }
    compute_failed_ = false;
    result_ = std::move(**outcome);
    return true;
}

bool SpectrogramJobs::update(const SpectrogramSource& source, const project::SpectrogramSettings& live,
                             const PictureMaker& make, WakeUp wake_up, MapPoints view) {
    SpectrogramInput input = spectrogram_input(source, live);
    // A computation pools its own map by the view; a new view renders the map at hand again only when it pools its
    // cells otherwise.
    const CellBlock pooling = result_ ? cell_block(result_->frame.columns, result_->frame.rows, view) : CellBlock{};
    const RenderKey render{live.swap_axes,      live.normalize_per_band, live.spec_smooth_idx,
                           live.display_min_db, live.display_max_db,     pooling};

    bool compute_changed = recompute_requested_ || !last_compute_ || inputs_differ(input, last_compute_->input);
    // Another buffer of the same samples is no change; the comparison is made once for each new buffer.
    if (!compute_changed && !source.response.same_buffer(last_compute_->response)) {
        compute_changed = !(source.response == last_compute_->response);
        if (!compute_changed)
            last_compute_->response = source.response;
    }
    bool render_changed =
        rerender_requested_ || !last_render_ || render.normalize_per_band != last_render_->normalize_per_band ||
        render.spec_smooth_idx != last_render_->spec_smooth_idx || render.pooling != last_render_->pooling ||
        differs(render.display_min_db, last_render_->display_min_db, same_level_tolerance_db) ||
        differs(render.display_max_db, last_render_->display_max_db, same_level_tolerance_db);
    const bool axes_swapped = last_render_ && render.swap_axes != last_render_->swap_axes;
    if (job_.running())
        return false;
    render_changed |= axes_swapped;
    if (!compute_changed && !render_changed)
        return false;

    recompute_requested_ = false;
    rerender_requested_ = false;
    last_compute_ = ComputeKey{source.response, input};
    last_render_ = render;
    const double smoothing_oct = smoothing_octaves(live.spec_smooth_idx);
    if (compute_changed && !source.response.empty())
        start_compute(std::move(input), spectrogram_look(live, view), smoothing_oct, make, std::move(wake_up));
    else if (!compute_changed && result_)
        start_render(spectrogram_look(live, view), smoothing_oct, make, std::move(wake_up));
    return axes_swapped;
}

void SpectrogramJobs::ask(SpectrogramAsk asked) {
    if (asked.compute)
        request_recompute(asked.render);
    else if (asked.render)
        request_rerender();
}

void SpectrogramJobs::request_recompute(bool rerender_too) {
    recompute_requested_ = true;
    rerender_requested_ = rerender_requested_ || rerender_too || (job_.running() && !job_is_compute_);
    cancel_job();
}

void SpectrogramJobs::request_rerender() {
    rerender_requested_ = true;
    if (job_.running() && job_is_compute_)
        recompute_requested_ = true;
    cancel_job();
}

void SpectrogramJobs::reset() {
    cancel_job();
    job_is_compute_ = false;
    compute_failed_ = false;
    recompute_requested_ = true;
    rerender_requested_ = false;
    last_compute_.reset();
    last_render_.reset();
    result_.reset();
}

void SpectrogramJobs::cancel_job() {
    job_.cancel();
}

void SpectrogramJobs::start_compute(SpectrogramInput input, SpectrogramLook look, double smoothing_oct,
                                    const PictureMaker& make, WakeUp wake_up) {
    job_is_compute_ = true;
    job_.start(
        "korvel-spectrogram",
        [input = std::move(input), look, smoothing_oct,
         make](const std::atomic<bool>& cancel) -> std::optional<SpectrogramResult> {
            std::optional<SpectrogramData> data = compute_spectrogram(input, cancel);
            if (!data)
                return std::nullopt;
            return finish(std::make_shared<const SpectrogramData>(std::move(*data)), smoothing_oct, nullptr, nullptr,
                          look, make, cancel);
        },
        std::move(wake_up));
}

void SpectrogramJobs::start_render(SpectrogramLook look, double smoothing_oct, const PictureMaker& make,
                                   WakeUp wake_up) {
    job_is_compute_ = false;
    job_.start(
        "korvel-spectrogram",
        // A new colour range or axis order keeps the smoothed copy that is at hand, and its levels.
        [data = result_->data, smoothed = result_->smoothing_oct == smoothing_oct ? result_->smoothed : nullptr,
         levels = result_->levels, look, smoothing_oct, make](const std::atomic<bool>& cancel) {
            return finish(data, smoothing_oct, smoothed, levels, look, make, cancel);
        },
        std::move(wake_up));
}

} // namespace korvel::engine
