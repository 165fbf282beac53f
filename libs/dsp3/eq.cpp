#include "dsp3/eq.h"

#include "base/format.h"
#include "dsp/signal/biquad.h"
#include "dsp3/fixed_point.h"

#include <cmath>

namespace korvel::dsp3 {

EqBand default_eq_band(std::size_t index) {
    return {.freq_hz = default_band_freqs_hz.at(index), .q = 0.7, .gain_db = 0.0};
}

InputEq default_input_eq() {
    InputEq eq;
    for (std::size_t i = 0; i < eq_section_count; ++i)
        eq.sections[i] = default_eq_band(i);
    return eq;
}

namespace {

bool within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

EqBiquad module_biquad(const dsp::SecondOrderSection& section) {
    const dsp::SecondOrderSection n = dsp::normalized(section);
    return {n.b0, n.b1, n.b2, -n.a1, -n.a2};
}

} // namespace

Dsp3Result<EqBiquad> eq_band_biquad(const EqBand& band) {
    if (!within(band.freq_hz, 1.0, 46000.0))
        return fail(Dsp3Error::out_of_range("EQ frequency (Hz)", band.freq_hz));
    if (!within(band.q, 0.05, 65.0))
        return fail(Dsp3Error::out_of_range("EQ Q", band.q));
    if (!within(band.gain_db, -30.0, 30.0))
        return fail(Dsp3Error::out_of_range("EQ gain (dB)", band.gain_db));
    if (!band.enabled)
        return EqBiquad{};
    switch (band.kind) {
    case EqKind::ShelfLo:
        return module_biquad(dsp::low_shelf_biquad(band.freq_hz, band.gain_db, band.q, sample_rate_hz));
    case EqKind::ShelfHi:
        return module_biquad(dsp::high_shelf_biquad(band.freq_hz, band.gain_db, band.q, sample_rate_hz));
    case EqKind::BoostCut: break;
    }
    return module_biquad(dsp::peaking_biquad(band.freq_hz, band.gain_db, band.q, sample_rate_hz));
}

Dsp3Result<EqBiquad> eq_section_biquad(const EqSection& section) {
    if (const auto* band = std::get_if<EqBand>(&section))
        return eq_band_biquad(*band);
    if (const auto* biquad = std::get_if<EqBiquad>(&section)) {
        if (!(std::abs(biquad->a2) < 1.0 && 1.0 - biquad->a2 > std::abs(biquad->a1)))
            return fail(Dsp3Error::invalid("unstable EQ biquad"));
        return *biquad;
    }
    return EqBiquad{};
}

double biquad_magnitude_db(const EqBiquad& biquad, double freq_hz) {
    const dsp::SecondOrderSection section{biquad.b0, biquad.b1, biquad.b2, 1.0, -biquad.a1, -biquad.a2};
    return 20.0 * std::log10(std::abs(dsp::cascade_response_at({&section, 1}, freq_hz, sample_rate_hz)));
}

Dsp3Result<EqBiquad> eq_biquad_from_section(double b0, double b1, double b2, double a0, double a1, double a2) {
    if (a0 == 0.0 || !std::isfinite(a0))
        return fail(Dsp3Error::invalid("second-order section with a0 = 0"));
    const EqBiquad biquad = module_biquad({b0, b1, b2, a0, a1, a2});
    for (const double value : {biquad.b0, biquad.b1, biquad.b2, biquad.a1, biquad.a2})
        if (!std::isfinite(value))
            return fail(Dsp3Error::invalid("non-finite biquad coefficient"));
    return biquad;
}

Dsp3Result<InputEq> input_eq_from_biquads(std::span<const EqBiquad> biquads) {
    if (biquads.size() > eq_section_count)
        return fail(Dsp3Error::invalid(sformat("EQ biquad count {}", biquads.size())));
    InputEq eq;
    for (std::size_t i = 0; i < biquads.size(); ++i)
        eq.sections[i] = biquads[i];
    return eq;
}

namespace {

bool valid_stored_band(const EqBand& band) {
    return within(band.freq_hz, 1.0, 46000.0) && within(band.q, 0.05, 65.0) && within(band.gain_db, -30.0, 30.0);
}

} // namespace

Dsp3Result<std::array<std::int32_t, 5>> stored_coefficients(const EqBiquad& biquad) {
    std::array<std::int32_t, 5> fixed{};
    const std::array values{biquad.b0, biquad.b1, biquad.b2, biquad.a1, biquad.a2};
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto value = to_fixed_8_24(values[i], "EQ coefficient");
        if (!value)
            return fail(value.error());
        fixed[i] = *value;
    }
    return fixed;
}

InputEq input_eq_from_record(const InputEqRecord& record) {
    static constexpr std::array<std::int32_t, 5> identity{fixed_8_24_one, 0, 0, 0, 0};
    InputEq eq;
    for (std::size_t i = 0; i < eq_section_count; ++i) {
        const StoredEqSection& stored = record.sections[i];
        if (stored.coefficients == identity) {
            eq.sections[i] = EqOff{};
            continue;
        }
        if (stored.band && valid_stored_band(*stored.band)) {
            const auto biquad = eq_band_biquad(*stored.band);
            const auto fixed = biquad ? stored_coefficients(*biquad) : fail(biquad.error());
            if (fixed && *fixed == stored.coefficients) {
                eq.sections[i] = *stored.band;
                continue;
            }
        }
        const auto& c = stored.coefficients;
        eq.sections[i] = EqBiquad{from_fixed_8_24(c[0]), from_fixed_8_24(c[1]), from_fixed_8_24(c[2]),
                                  from_fixed_8_24(c[3]), from_fixed_8_24(c[4])};
    }
    return eq;
}

} // namespace korvel::dsp3
