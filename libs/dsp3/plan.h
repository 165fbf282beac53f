#pragma once

#include "dsp3/eq.h"
#include "dsp3/model.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

/// What an upload writes into one preset of a module.
namespace korvel::dsp3 {

/// An output biquad: (b0 + b1 z^-1 + b2 z^-2) / (1 - a1 z^-1 - a2 z^-2), as the equalizer's.
using Biquad = EqBiquad;

/// One output of a preset.
struct OutputChain {
    std::vector<Biquad> biquads;
    double gain_db = 0.0;
    std::uint32_t delay_samples = 0; ///< At 93 750 Hz.
    bool inverted = false;

    bool operator==(const OutputChain&) const = default;
};

/// The outputs of a preset and the delay that they share.
struct OutputSet {
    std::vector<OutputChain> chains;
    std::uint32_t common_delay_samples = 0;

    bool operator==(const OutputSet&) const = default;
};

/// The taps of one FIR.
struct FirTaps {
    std::vector<double> taps;

    bool operator==(const FirTaps&) const = default;
};

struct FirOff {
    bool operator==(const FirOff&) const = default;
};
/// One FIR at the module's input.
struct FirGlobal {
    FirTaps fir;
    bool operator==(const FirGlobal&) const = default;
};
/// One optional FIR per output.
struct FirChannels {
    std::vector<std::optional<FirTaps>> channels;
    bool operator==(const FirChannels&) const = default;
};
using FirConfig = std::variant<FirOff, FirGlobal, FirChannels>;

/// Longest FIRs of a model, in taps.
std::size_t global_fir_limit(Dsp3Model model);
std::size_t output_fir_limit(Dsp3Model model);

/// Biquads an output takes.
inline constexpr std::size_t biquads_per_output = 15;

/// What one upload writes into one preset; an absent part is not written.
struct UploadPlan {
    std::optional<double> volume_offset_db;
    std::optional<InputEq> input_eq;
    OutputSet outputs;
    std::optional<FirConfig> fir;

    bool operator==(const UploadPlan&) const = default;
};

/// What an upload reports back.
struct UploadReport {
    std::vector<std::string> remarks;
    std::uint8_t preset = 1;

    bool operator==(const UploadReport&) const = default;
};

/// An output chain of the sections (b0, b1, b2, a0, a1, a2), with gain 0, delay 0 and not inverted.
Dsp3Result<OutputChain> output_chain_from_sections(std::span<const std::array<double, 6>> sections);

/// One all-zero biquad: the output plays nothing.
OutputChain silent_output_chain();

/// Stores the delay in the chain at the module's rate.
Dsp3Status set_chain_delay_us(OutputChain& chain, double delay_us);

/// The chains with no common delay yet.
OutputSet output_set(std::vector<OutputChain> chains);

/// The plan that clears a preset: outputs that pass the full range, no equalizer, no FIR, no volume offset.
UploadPlan cleared_preset_plan(Dsp3Model model);

/// What a module refuses of a plan before anything is written: another output count, a FIR on a module without one,
/// channel FIRs that do not fit, too many biquads or taps.
Dsp3Status check_upload_plan(const UploadPlan& plan, Dsp3Model model, bool has_fir);

} // namespace korvel::dsp3
