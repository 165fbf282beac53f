#pragma once

#include "ui/graphs/model/graph.h"

namespace korvel::ui {

/// The samples from `begin` up to but excluding `end`.
struct SampleSpan {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool operator==(const SampleSpan&) const = default;
};

/// The part of an impulse response that the time plots show, and where its time zero lies.
struct ShownSpan {
    SampleSpan samples; ///< Within the response; empty when nothing is shown.
    double shift = 0;   ///< The index of the sample at 0 ms.
    double fs = 1;

    bool empty() const { return samples.begin >= samples.end; }
    double time_ms(std::size_t index) const { return (double(index) - shift) / fs * 1000; }
};

/// From the first to the last sample within 60 dB of the peak, with the margins that the user has set. The whole of a
/// silent response, and of any while the adaptive display is off.
SampleSpan significant_stretch(dsp::SignalView ir, const project::ImpulseDisplay& display, double fs);

/// The shown part of each slot of the curve set.
std::vector<ShownSpan> shown_spans(const GraphSources& sources);

/// That part of `values`, multiplied by `gain`, over milliseconds; cached, and null when it is empty.
gui::PlotCurveRef time_curve(const GraphSources& sources, const Samples& values, const ShownSpan& span,
                             double gain = 1);

/// The largest magnitude of the samples; cached.
double peak_magnitude(const GraphSources& sources, const Samples& samples);

} // namespace korvel::ui
