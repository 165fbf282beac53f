#pragma once

#include "dsp3/client.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// Amplifier modules that keep their state in memory, for the tests of everything above the client.
namespace korvel::dsp3 {

/// What one preset of a simulated module holds.
struct SimulatedPreset {
    OutputSet outputs;
    std::optional<FirConfig> fir;
    InputEqRecord equalizer;
    bool equalizer_on = false;
    double volume_offset_db = 0.0;
};

/// One simulated module. Tests change it between the worker's requests; every access takes its lock.
struct SimulatedModule {
    Dsp3DeviceInfo info;
    Dsp3Identity identity;
    StatusReport status;
    std::array<SimulatedPreset, 3> presets;
    HardwareBlock hardware;
    RoutingBlock routing;
    std::string project_name = "two-way";
    std::string password; ///< Empty: no password.
    std::string recovery_email;
    bool noise = false;

    bool plugged = true;                          ///< Unplugged: every request fails as a transport error.
    std::size_t timeouts = 0;                     ///< The next so many requests time out.
    std::chrono::milliseconds reply_delay{};      ///< Each request waits this long.
    std::map<std::string, std::string> fail_once; ///< Operation name to the detail of a failure it gives once.
    bool hardware_block_times_out = false;
    std::vector<std::string> writes; ///< The names of the write operations, in order: "upload 1", "volume", ...
};

/// The equalizer as a module stores it: each section's coefficients in 8.24, and its band.
Dsp3Result<InputEqRecord> input_eq_record(const InputEq& eq);

/// The model's module with a serial and a path, unlocked, its presets cleared.
SimulatedModule simulated_module(Dsp3Model model, std::string serial, std::string path);

/// A bus of simulated modules.
class SimulatedBus final : public Dsp3Bus {
public:
    /// Adds a module to the bus; returns its path.
    std::string plug(SimulatedModule module);
    /// Takes the module off the bus: it leaves the enumeration and its client's requests fail.
    void unplug(const std::string& path);

    /// Runs `change` on the module under its lock.
    template <class F>
    auto with(const std::string& path, F&& change) {
        const std::scoped_lock lock(mutex_);
        return change(*modules_.at(path));
    }

    /// Makes the enumeration fail while set.
    void set_enumeration_error(std::optional<std::string> error);

    /// How many clients were attached, in all.
    std::size_t attach_count() const;

    Dsp3Result<std::vector<Dsp3DeviceInfo>> enumerate_devices() override;
    Dsp3Result<std::unique_ptr<Dsp3Transport>> open_device(const Dsp3DeviceInfo& info) override;
    Dsp3Result<std::unique_ptr<Dsp3>> attach(std::unique_ptr<Dsp3Transport> transport, Dsp3Model model,
                                             const Dsp3Timing& timing) override;

private:
    friend class SimulatedClient;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<SimulatedModule>> modules_;
    std::vector<std::string> order_;
    std::optional<std::string> enumeration_error_;
    std::size_t attaches_ = 0;
};

} // namespace korvel::dsp3
