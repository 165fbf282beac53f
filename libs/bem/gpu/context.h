#pragma once

#include "base/result.h"

#include <memory>

namespace korvel::bem {

class GpuDevice;

/// The GPU that systems are assembled on. Building one takes a while, so keep it; its copies share the device.
class GpuContext {
public:
    /// Opens the best adapter on which the kernels build, or says why each one would not do. Software renderers count
    /// only when TOLVANE_GPU_SOFTWARE is set.
    static Result<GpuContext> build();

    /// The adapter's name, kind and driver, for the log.
    const std::string& adapter_label() const;

    const std::shared_ptr<GpuDevice>& device() const { return device_; }

private:
    explicit GpuContext(std::shared_ptr<GpuDevice> device) : device_(std::move(device)) {}

    std::shared_ptr<GpuDevice> device_;
};

} // namespace korvel::bem
