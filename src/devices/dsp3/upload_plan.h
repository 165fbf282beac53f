#pragma once

#include "devices/dsp3/link_records.h"
#include "project/project.h"

#include <map>
#include <span>

/// What the open project becomes in one preset of each ticked module, or why a module cannot take it.
namespace korvel::devices::dsp3 {

/// The send panel's choice for one module: whether it takes part, and the driver of each output (none: silent).
struct UploadTarget {
    bool checked = false;
    std::vector<std::optional<std::size_t>> outputs;

    bool operator==(const UploadTarget&) const = default;
};

/// The send panel's options and its targets by module key.
struct UploadOptions {
    bool send_fir = true;          ///< "FIR filters"
    bool global_iir_as_eq = false; ///< "Global IIR filters as the equalizer"
    bool select_preset_after = true;
    std::array<bool, 3> presets{true, false, false};
    std::map<std::string, UploadTarget> targets;
};

/// One module that passed every check.
struct PlannedModule {
    std::string key;
    std::string label;
    std::uint8_t active_preset = 1;
    UploadPlan plan;
};

struct UploadPlanResult {
    std::vector<PlannedModule> plans;
    std::vector<std::string> refusals; ///< "{label}: {reason}", in the current language.
};

/// The target of a module that the panel has no entry for: the first module plays the enabled drivers in order.
UploadTarget default_upload_target(const Dsp3Device& device, std::span<const project::Driver> drivers, bool first);

/// The panel's target of the module at `position`, or its default; its outputs sized to the model's count.
UploadTarget upload_target(const UploadOptions& options, const Dsp3Device& device,
                           std::span<const project::Driver> drivers, std::size_t position);

/// The plan of every checked module, or its refusal. Pure, and cheap enough for every frame.
/// `global_fir_taps` are the global correction's taps as the FIR export writes them, empty without one.
UploadPlanResult build_upload_plan(const UploadOptions& options, std::span<const Dsp3Device> devices,
                                   const project::Project& project, std::span<const double> global_fir_taps);

/// "Output {}: {}" for each of the first `count` outputs, numbered from 1: the label of the driver that the output
/// plays, or "None (silent)" when it plays none or a driver past the end of the project's list.
std::vector<std::string> dsp3_output_labels(std::span<const std::optional<std::size_t>> assignments, std::size_t count,
                                            const project::Project& project);

/// "{label}:" and a line "  Output {}: {}" per output; nothing for an unchecked module.
std::optional<std::string> upload_device_summary(const Dsp3Device& device, std::size_t position,
                                                 const UploadOptions& options, const project::Project& project);

/// Samples at 93 750 Hz of a delay in ms, rounded half up; not a number counts as 0, too large as 2^32 - 1.
std::uint32_t delay_samples(double delay_ms);

} // namespace korvel::devices::dsp3
