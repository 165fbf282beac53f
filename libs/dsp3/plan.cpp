#include "dsp3/plan.h"

#include "base/format.h"
#include "dsp3/fixed_point.h"
#include "dsp3/setting_fields.h"

#include <algorithm>
#include <cmath>

namespace korvel::dsp3 {

std::size_t global_fir_limit(Dsp3Model model) {
    return model == Dsp3Model::Dsp3_224 ? 2048 : 4500;
}

std::size_t output_fir_limit(Dsp3Model model) {
    return model == Dsp3Model::Dsp3_224 ? 1024 : 1500;
}

Dsp3Result<OutputChain> output_chain_from_sections(std::span<const std::array<double, 6>> sections) {
    OutputChain chain;
    for (const auto& [b0, b1, b2, a0, a1, a2] : sections) {
        auto biquad = eq_biquad_from_section(b0, b1, b2, a0, a1, a2);
        if (!biquad)
            return fail(biquad.error());
        chain.biquads.push_back(*biquad);
    }
    return chain;
}

OutputChain silent_output_chain() {
    return {.biquads = {Biquad{0.0, 0.0, 0.0, 0.0, 0.0}}};
}

Dsp3Status set_chain_delay_us(OutputChain& chain, double delay_us) {
    auto samples = delay_samples_from_us(delay_us);
    if (!samples)
        return fail(samples.error());
    chain.delay_samples = *samples;
    return {};
}

OutputSet output_set(std::vector<OutputChain> chains) {
    return {.chains = std::move(chains)};
}

UploadPlan cleared_preset_plan(Dsp3Model model) {
    InputEq cleared;
    cleared.on_off = EqSwitch::Off;
    return {.volume_offset_db = 0.0,
            .input_eq = cleared,
            .outputs = output_set(std::vector<OutputChain>(model_output_count(model))),
            .fir = FirOff{}};
}

namespace {

Dsp3Status check_taps(const FirTaps& fir, std::size_t limit, std::string_view what) {
    if (fir.taps.size() > limit)
        return fail(Dsp3Error::invalid(sformat("{} of {} taps, at most {}", what, fir.taps.size(), limit)));
    for (const double tap : fir.taps)
        if (!std::isfinite(tap))
            return fail(Dsp3Error::invalid(sformat("non-finite {} tap", what)));
    return {};
}

} // namespace

Dsp3Status check_upload_plan(const UploadPlan& plan, Dsp3Model model, bool has_fir) {
    const std::size_t outputs = model_output_count(model);
    if (plan.outputs.chains.size() != outputs)
        return fail(Dsp3Error::invalid(
            sformat("{} outputs given, the {} has {}", plan.outputs.chains.size(), model_name(model), outputs)));
    if (plan.volume_offset_db && !setting_field("volume_offsets_db").accepted.contains(*plan.volume_offset_db))
        return fail(Dsp3Error::out_of_range("volume_offsets_db", *plan.volume_offset_db));
    for (const OutputChain& chain : plan.outputs.chains) {
        if (chain.biquads.size() > biquads_per_output)
            return fail(Dsp3Error::invalid(
                sformat("{} biquads on one output, at most {}", chain.biquads.size(), biquads_per_output)));
        if (!std::isfinite(chain.gain_db))
            return fail(Dsp3Error::invalid("non-finite output gain"));
    }
    if (!plan.fir || std::holds_alternative<FirOff>(*plan.fir))
        return {};
    if (!has_fir)
        return fail(Dsp3Error::unsupported("this device has no FIR"));
    if (const auto* global = std::get_if<FirGlobal>(&*plan.fir))
        return check_taps(global->fir, global_fir_limit(model), "global FIR");
    const auto& channels = std::get<FirChannels>(*plan.fir).channels;
    if (channels.size() > outputs)
        return fail(Dsp3Error::invalid(
            sformat("{} channel FIRs given, the {} has {} channels", channels.size(), model_name(model), outputs)));
    if (std::ranges::none_of(channels, [](const auto& channel) { return channel.has_value(); }))
        return fail(Dsp3Error::invalid("FirConfig::Channels without any channel FIR (use FirConfig::Off)"));
    for (const auto& channel : channels)
        if (channel)
            if (auto checked = check_taps(*channel, output_fir_limit(model), "channel FIR"); !checked)
                return checked;
    return {};
}

} // namespace korvel::dsp3
