#pragma once

#include "acoustics/splice/element_curves.h"
#include "acoustics/splice/matching.h"
#include "acoustics/splice/near_field_coupling.h"
#include "acoustics/splice/prediction.h"
#include "base/samples.h"
#include "dsp/signal/types.h"
#include "project/splice.h"

#include <cstdint>
#include <optional>
#include <vector>

/// The splicing wizard's costly curves, each computed again only when a key of exactly its inputs changes (see
/// "acoustics/splice/splice_keys.h"), and never while the enclosure's solve that it would wait for is running. The
/// values are handed out by reference: each stays valid until its own entry is asked for again.
namespace korvel::app {

/// The on-axis far-field capture that the far-field curves are made of.
struct FarFieldCapture {
    dsp::SignalView samples;
    std::uint64_t serial = 0; ///< Of their buffer (`Samples::serial`).
    double fs = 0.0;
};

/// The drivers' and the ports' summed near-field curves.
struct GroupCurves {
    std::optional<acoustics::NearFieldCurve> drivers;
    std::optional<acoustics::NearFieldCurve> ports;
};

class SpliceCache {
public:
    /// The splice with its captures separated from their neighbours, as they were last separated; the splice as it is
    /// when nothing separates. No samples are copied.
    project::SpliceProject separated_splice(const project::SpliceProject& splice);

    /// The on-axis prediction without the floor; empty while nothing can be predicted or the solve runs.
    const dsp::ResponseCurve& prediction(const project::SpliceProject& splice);

    /// Each placed element's transfer toward the on-axis microphone; empty while the solve runs.
    const std::vector<acoustics::ElementTransferCurve>& element_transfers(const project::SpliceProject& splice);

    /// Each element's near-field curve beside its separated counterpart.
    const std::vector<acoustics::NearFieldCurve>& element_curves(const project::SpliceProject& splice);

    const GroupCurves& group_curves(const project::SpliceProject& splice);

    /// The far field through its window, with the floor's reflection taken out where the floor is known and no solve
    /// runs; nothing without a capture.
    const std::optional<dsp::ResponseCurve>& far_field_response(const project::SpliceProject& splice,
                                                                const FarFieldCapture& far_field);

    /// The prediction lined up with the far field by their cross-correlation, and windowed like it.
    const std::optional<dsp::ResponseCurve>& aligned_prediction(const project::SpliceProject& splice,
                                                                const FarFieldCapture& far_field);

    /// The time offset that lines the prediction up with the far field over the splice's transition band
    /// (`acoustics::auto_time_offset`); nothing without a prediction or a far-field response.
    const std::optional<double>& matched_offset(const project::SpliceProject& splice, const FarFieldCapture& far_field);

    /// The time of the largest sample of the on-axis capture, found again only when the capture is another buffer.
    double capture_peak_ms(const Samples& capture, double fs);

    /// Whether the splice's far-field window lets anything of the capture's response through
    /// (`acoustics::far_field_window_reads_response`), found again only when the capture or the window moved.
    bool far_field_window_reads(const project::SpliceProject& splice, const FarFieldCapture& far_field);

    /// What bounds the blend over this far field, its window judged as `far_field_window_reads` judges it.
    acoustics::BlendRangeLimits blend_range_limits(const project::SpliceProject& splice,
                                                   const FarFieldCapture& far_field, double peak_ms);

    /// The keys that the prediction and the far-field curve were last computed for, which later curves key on.
    std::optional<std::uint64_t> prediction_key() const { return prediction_.key; }
    std::optional<std::uint64_t> far_field_key() const { return far_field_.key; }

private:
    template <class T>
    struct Entry {
        std::optional<std::uint64_t> key; ///< None until filled.
        T value{};

        bool holds(std::uint64_t wanted) const { return key == wanted; }
    };

    Entry<std::optional<acoustics::SeparatedCaptures>> separated_;
    Entry<dsp::ResponseCurve> prediction_;
    acoustics::PredictionMemo prediction_memo_; ///< What the next prediction can take from the last.
    Entry<std::vector<acoustics::ElementTransferCurve>> transfers_;
    Entry<std::vector<acoustics::NearFieldCurve>> element_curves_;
    Entry<GroupCurves> group_curves_;
    Entry<std::optional<dsp::ResponseCurve>> far_field_;
    Entry<std::optional<dsp::ResponseCurve>> aligned_;
    Entry<std::optional<double>> matched_offset_;
    Entry<double> capture_peak_;
    Entry<bool> window_reads_;
    dsp::ResponseCurve empty_prediction_;
    std::vector<acoustics::ElementTransferCurve> empty_transfers_;
};

} // namespace korvel::app
