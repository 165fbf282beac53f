#pragma once

#include "bem/gpu/device.h"

namespace korvel::bem {

/// Memory that the GPU can reach. It must outlive the submissions that use it.
class Buffer {
public:
    enum class Use {
        /// In the GPU's own memory, for the shaders.
        Bound,
        /// In memory that the host sees, on the way to or from the GPU.
        Staging
    };

    /// A buffer of at least `size` bytes; `label` names it in failures.
    Buffer(const GpuDevice& device, std::string_view label, std::uint64_t size, Use use);

    VkBuffer handle() const { return handle_; }
    std::uint64_t size() const { return size_; }
    /// The contents of a staging buffer.
    std::byte* mapped() const { return static_cast<std::byte*>(mapped_); }

private:
    std::uint64_t size_;
    VkBuffer handle_;
    void* mapped_ = nullptr;
    Teardown teardown_;
};

/// One list of commands, which can be recorded again once it has run. Dropping it waits for that.
class Submission {
public:
    explicit Submission(GpuDevice& device);
    ~Submission();

    /// Records the commands that `record` gives and hands them to the GPU, to run after all that it was given before.
    void submit(const std::function<void(VkCommandBuffer)>& record);

    /// Returns when the commands have run, and their results are there for the host to read.
    void wait();

    /// While recording: what follows starts after, and sees the results of, all that came before.
    void barrier() const;
    /// While recording: copies to the start of `to`.
    void copy(const Buffer& from, std::uint64_t offset, std::uint64_t size, const Buffer& to) const;

private:
    GpuDevice& device_;
    Teardown teardown_;
    VkCommandBuffer commands_;
    VkFence fence_;
    bool is_running_ = false;
};

} // namespace korvel::bem
