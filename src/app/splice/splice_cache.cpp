#include "app/splice/splice_cache.h"

#include "acoustics/splice/corrected_far_field.h"
#include "acoustics/splice/far_field.h"
#include "acoustics/splice/matching.h"
#include "acoustics/splice/splice_keys.h"
#include "acoustics/splice/splice_solves.h"
#include "base/hash.h"

#include <algorithm>

namespace korvel::app {
namespace {

using project::NearFieldElement;
using project::NearFieldElementKind;
using project::SpliceProject;

/// Each element beside its counterpart in the separated splice, as far as both lists go.
std::vector<acoustics::ElementPair> element_pairs(const SpliceProject& splice, const SpliceProject& separated) {
    std::vector<acoustics::ElementPair> pairs;
    const std::size_t count = std::min(splice.elements.size(), separated.elements.size());
    for (std::size_t i = 0; i < count; ++i)
        pairs.push_back({&splice.elements[i], &separated.elements[i]});
    return pairs;
}

/// Whether the floor's reflection can be taken out of the far field now: the floor is known and no solve runs.
bool floor_correction_applies(const SpliceProject& splice) {
    return acoustics::splice_floor_mm(splice) && !acoustics::splice_solve_running(splice, splice.geometry);
}

} // namespace

SpliceProject SpliceCache::separated_splice(const SpliceProject& splice) {
    const std::uint64_t key = acoustics::splice_separation_key(splice);
    if (!separated_.holds(key)) {
        separated_.value = acoustics::near_field_coupling(splice, splice.geometry);
        separated_.key = key;
    }
    if (!separated_.value)
        return splice;
    return project::with_separated_captures(splice, *separated_.value);
}

const dsp::ResponseCurve& SpliceCache::prediction(const SpliceProject& splice) {
    if (acoustics::splice_solve_running(splice, splice.geometry))
        return empty_prediction_;
    const std::uint64_t key = acoustics::splice_model_key(splice);
    if (!prediction_.holds(key)) {
        prediction_.value =
            acoustics::predict_far_field(separated_splice(splice), splice.geometry, false, 0.0, 0.0, &prediction_memo_);
        prediction_.key = key;
    }
    return prediction_.value;
}

const std::vector<acoustics::ElementTransferCurve>& SpliceCache::element_transfers(const SpliceProject& splice) {
    if (acoustics::splice_solve_running(splice, splice.geometry))
        return empty_transfers_;
    const std::uint64_t key = acoustics::splice_model_key(splice);
    if (!transfers_.holds(key)) {
        transfers_.value = acoustics::element_transfer_curves(splice, splice.geometry, 0.0, 0.0);
        transfers_.key = key;
    }
    return transfers_.value;
}

const std::vector<acoustics::NearFieldCurve>& SpliceCache::element_curves(const SpliceProject& splice) {
    const std::uint64_t key = acoustics::splice_levels_key(splice);
    if (!element_curves_.holds(key)) {
        const SpliceProject separated = separated_splice(splice);
        element_curves_.value.clear();
        for (const acoustics::ElementPair& pair : element_pairs(splice, separated))
            if (auto curve = acoustics::element_curve(*pair.stored, *pair.separated))
                element_curves_.value.push_back(std::move(*curve));
        element_curves_.key = key;
    }
    return element_curves_.value;
}

const GroupCurves& SpliceCache::group_curves(const SpliceProject& splice) {
    const std::uint64_t key = acoustics::splice_levels_key(splice);
    if (!group_curves_.holds(key)) {
        const SpliceProject separated = separated_splice(splice);
        group_curves_.value = {acoustics::combined_elements_curve(splice.elements, separated, true),
                               acoustics::combined_elements_curve(splice.elements, separated, false)};
        group_curves_.key = key;
    }
    return group_curves_.value;
}

const std::optional<dsp::ResponseCurve>& SpliceCache::far_field_response(const SpliceProject& splice,
                                                                         const FarFieldCapture& far_field) {
    const bool corrected = floor_correction_applies(splice);
    const std::uint64_t key = acoustics::splice_far_field_key(
        far_field.serial, far_field.fs, splice.far_field_window_start_ms, splice.far_field_window_stop_ms,
        corrected ? std::optional(acoustics::splice_model_key(splice)) : std::nullopt);
    if (!far_field_.holds(key)) {
        const double start_ms = splice.far_field_window_start_ms;
        const double stop_ms = splice.far_field_window_stop_ms;
        if (far_field.samples.empty())
            far_field_.value.reset();
        else if (corrected)
            far_field_.value =
                acoustics::corrected_far_field_response(separated_splice(splice), splice.geometry, far_field.samples,
                                                        far_field.fs, start_ms, stop_ms, 0.0, 0.0);
        else
            far_field_.value =
                acoustics::windowed_far_field_response(far_field.samples, far_field.fs, start_ms, stop_ms);
        far_field_.key = key;
    }
    return far_field_.value;
}

const std::optional<dsp::ResponseCurve>& SpliceCache::aligned_prediction(const SpliceProject& splice,
                                                                         const FarFieldCapture& far_field) {
    static const std::optional<dsp::ResponseCurve> nothing;
    const dsp::ResponseCurve& predicted = prediction(splice);
    if (predicted.empty() || !prediction_.key || !far_field_.key)
        return nothing;
    SipHasher hasher;
    hasher.write_u64(*prediction_.key);
    hasher.write_u64(*far_field_.key);
    const std::uint64_t key = hasher.finish();
    if (!aligned_.holds(key)) {
        aligned_.value =
            acoustics::aligned_prediction_response(predicted, far_field.samples, far_field.fs,
                                                   splice.far_field_window_start_ms, splice.far_field_window_stop_ms);
        aligned_.key = key;
    }
    return aligned_.value;
}

const std::optional<double>& SpliceCache::matched_offset(const SpliceProject& splice,
                                                         const FarFieldCapture& far_field) {
    static const std::optional<double> nothing;
    const dsp::ResponseCurve& predicted = prediction(splice);
    const std::optional<dsp::ResponseCurve>& far = far_field_response(splice, far_field);
    if (predicted.empty() || !far || !prediction_.key || !far_field_.key)
        return nothing;
    SipHasher hasher;
    hasher.write_u64(*prediction_.key);
    hasher.write_u64(*far_field_.key);
    hasher.write_f64(splice.transition_start_hz);
    hasher.write_f64(splice.transition_stop_hz);
    const std::uint64_t key = hasher.finish();
    if (!matched_offset_.holds(key)) {
        matched_offset_.value = acoustics::auto_time_offset(
            predicted, far_field.samples, far, splice.far_field_window_start_ms, splice.far_field_window_stop_ms,
            splice.transition_start_hz, splice.transition_stop_hz, far_field.fs);
        matched_offset_.key = key;
    }
    return matched_offset_.value;
}

double SpliceCache::capture_peak_ms(const Samples& capture, double fs) {
    SipHasher hasher;
    hasher.write_u64(capture.serial());
    hasher.write_f64(fs);
    const std::uint64_t key = hasher.finish();
    if (!capture_peak_.holds(key) || capture.serial() == 0) {
        capture_peak_.value = acoustics::peak_time_ms(capture.span(), fs);
        capture_peak_.key = key;
    }
    return capture_peak_.value;
}

bool SpliceCache::far_field_window_reads(const SpliceProject& splice, const FarFieldCapture& far_field) {
    const std::uint64_t key =
        acoustics::splice_far_field_key(far_field.serial, far_field.fs, splice.far_field_window_start_ms,
                                        splice.far_field_window_stop_ms, std::nullopt);
    if (!window_reads_.holds(key) || far_field.serial == 0) {
        window_reads_.value = acoustics::far_field_window_reads_response(splice, far_field.samples, far_field.fs);
        window_reads_.key = key;
    }
    return window_reads_.value;
}

acoustics::BlendRangeLimits SpliceCache::blend_range_limits(const SpliceProject& splice,
                                                            const FarFieldCapture& far_field, double peak_ms) {
    return acoustics::blend_range_limits(splice, peak_ms, far_field_window_reads(splice, far_field));
}

} // namespace korvel::app
