#include "ui/graphs/model/time_spans.h"

#include "base/numeric.h"
#include "dsp/signal/levels.h"

namespace korvel::ui {
namespace {

using engine::CurveKind;
using project::DisplayMode;

constexpr double silence = 1e-12;
constexpr double significant_ratio = 1e-3;

SampleSpan cached_stretch(const GraphSources& sources, const Samples& ir) {
    const project::ImpulseDisplay& display = sources.settings;
    return sources.cache.get(
        "stretch", [&] { return significant_stretch(ir, display, sources.fs()); }, ir, sources.fs(),
        display.enable_adaptive_ir_display, display.ir_margin_before_ms, display.ir_margin_after_ms);
}

/// How many samples the sum is late because of the global correction, when the plots are to hide that.
std::size_t hidden_global_delay(const GraphSources& sources) {
    const bool hidden = sources.project.has_global_corr_filter && sources.project.global_cor.compensate_plot_delay;
    return hidden ? sources.totals.global_fir_peak_index : 0;
}

/// The samples of the drivers that are shown in the Speakers mode.
SampleSpan time_window(const GraphSources& sources) {
    const auto has_response = [](const engine::CurveSlot& slot) { return !slot.ir.empty(); };
    if (sources.project.focus_on_sum_ir && std::ranges::count_if(sources.curves.slots, has_response) >= 2) {
        const engine::CurveSlot* sum = sources.curves.find(CurveKind::Sum);
        const SampleSpan stretch = sum ? cached_stretch(sources, sum->ir) : SampleSpan{};
        const std::size_t delay = hidden_global_delay(sources);
        return {saturating_sub(stretch.begin, delay), saturating_sub(stretch.end, delay)};
    }
    SampleSpan all{std::numeric_limits<std::size_t>::max(), 0};
    for (const engine::CurveSlot& slot : sources.curves.slots) {
        if (has_response(slot)) {
            const SampleSpan stretch = cached_stretch(sources, slot.ir);
            all = {std::min(all.begin, stretch.begin), std::max(all.end, stretch.end)};
        }
    }
    return all.end > 0 ? all : SampleSpan{};
}

double compensation_samples(double compensation_ms, double fs) {
    return compensation_ms > 0 ? std::round(compensation_ms / 1000 * fs) : 0;
}

ShownSpan speaker_span(const GraphSources& sources, std::size_t slot, SampleSpan window) {
    const double fs = sources.fs();
    if (sources.curves.slots[slot].kind == CurveKind::Sum) {
        const std::size_t delay = hidden_global_delay(sources);
        return {{window.begin + delay, window.end + delay},
                compensation_samples(sources.totals.max_delay_compensation, fs) + double(delay),
                fs};
    }
    const project::Driver* driver = sources.driver(slot);
    return {window, driver ? compensation_samples(driver->delay_compensation_ms, fs) : 0, fs};
}

ShownSpan filter_span(const GraphSources& sources, std::size_t slot) {
    const project::Project& project = sources.project;
    std::size_t taps = sources.mode == DisplayMode::IirFilters ? project.n_taps : project.global_fir_n_taps;
    if (const project::Driver* driver = sources.driver(slot))
        taps = project.use_indiv_taps ? driver->n_taps : project.n_taps;
    return {.samples = {0, sources.mode == DisplayMode::FirIirFilters ? 2 * taps : taps}, .fs = sources.fs()};
}

} // namespace

SampleSpan significant_stretch(dsp::SignalView ir, const project::ImpulseDisplay& display, double fs) {
    const double peak = dsp::peak_level(ir);
    if (!display.enable_adaptive_ir_display || peak < silence)
        return {0, ir.size()};
    const auto significant = [&](double sample) { return std::abs(sample) >= peak * significant_ratio; };
    const auto first = std::size_t(std::find_if(ir.begin(), ir.end(), significant) - ir.begin());
    const auto last = std::size_t(ir.rend() - std::find_if(ir.rbegin(), ir.rend(), significant)) - 1;
    const auto samples = [&](double ms) { return saturate_cast<std::size_t>(ms / 1000 * fs); };
    return {saturating_sub(first, samples(display.ir_margin_before_ms)),
            std::min(saturating_add(last, std::max<std::size_t>(samples(display.ir_margin_after_ms), 1)), ir.size())};
}

std::vector<ShownSpan> shown_spans(const GraphSources& sources) {
    const SampleSpan window = sources.shows_speakers() ? time_window(sources) : SampleSpan{};
    std::vector<ShownSpan> spans;
    for (const engine::CurveSlot& slot : sources.curves.slots) {
        const std::size_t index = spans.size();
        ShownSpan span = sources.shows_speakers() ? speaker_span(sources, index, window) : filter_span(sources, index);
        span.samples.end = sources.shows(slot) ? std::min(span.samples.end, slot.ir.size()) : 0;
        spans.push_back(span);
    }
    return spans;
}

gui::PlotCurveRef time_curve(const GraphSources& sources, const Samples& values, const ShownSpan& span, double gain) {
    if (span.empty())
        return nullptr;
    const auto [begin, end] = span.samples;
    const auto cut = [&] {
        return std::make_shared<const gui::PlotCurve>(
            values,
            gui::SampledValues{values.span().subspan(begin, end - begin), span.time_ms(begin), 1000 / span.fs, gain});
    };
    return sources.cache.get("time curve", cut, values, begin, end, span.shift, span.fs, gain);
}

double peak_magnitude(const GraphSources& sources, const Samples& samples) {
    return sources.cache.get(
        "peak", [&] { return dsp::peak_level(samples); }, samples);
}

} // namespace korvel::ui
