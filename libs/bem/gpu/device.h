#pragma once

#include "bem/gpu/layout.h"
#include "bem/gpu/vulkan.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <span>

namespace korvel::bem {

/// A GPU, or a driver that stands in for one, before it is opened.
struct Adapter {
    Adapter(const Vulkan& vk, VkPhysicalDevice physical);

    VkPhysicalDevice handle;
    VkPhysicalDeviceProperties properties{};
    /// Its name, kind and driver.
    std::string label;
    /// Adapters of lower rank are tried first.
    int rank = 0;
    std::uint64_t max_buffer = 0;
};

/// An open adapter with the solver's pipelines. Systems on several threads may share it. Failures throw `GpuError`.
class GpuDevice {
public:
    GpuDevice(const Vulkan& vulkan, const Adapter& adapter);

    /// Makes an object of this device, which `teardown` will destroy.
    template <class Info, class Handle>
    Handle make(VkResult (*create)(VkDevice, const Info*, const VkAllocationCallbacks*, Handle*),
                void (*destroy)(VkDevice, Handle, const VkAllocationCallbacks*), const Info& info, Teardown& teardown,
                std::string_view what) const {
        Handle made;
        check(create(handle, &info, nullptr, &made), what);
        teardown.add([=, device = handle] { destroy(device, made, nullptr); });
        return made;
    }

    /// The first kind of memory among `allowed` that has the properties.
    std::optional<std::uint32_t> memory_type(std::uint32_t allowed, VkMemoryPropertyFlags properties) const;

    void submit(VkCommandBuffer commands, VkFence fence);

    /// Waits for a submission in steps of 50 ms, giving up when the stop token is raised and after ten minutes.
    void wait(VkFence fence);

    /// Throws once the device has been lost: nothing works after that.
    void check_error() const;

    const Vulkan& vk;
    const Adapter adapter;
    const std::uint64_t max_storage_binding;
    std::uint32_t queue_family = 0;
    VkDevice handle = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    std::array<VkPipeline, kernel_names.size()> pipelines{};

private:
    void open();
    void build_layouts();
    VkPipeline build_pipeline(std::string_view name);
    void check_running(VkResult result, std::string_view prefix);

    Teardown teardown_;
    std::mutex queue_mutex_;
    VkQueue queue_ = VK_NULL_HANDLE;
    std::atomic<bool> lost_ = false;
};

/// The parameters are a uniform buffer whose offset moves from dispatch to dispatch; the others are for storage.
constexpr VkDescriptorType descriptor_type(std::size_t index) {
    return index == binding::parameters ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

} // namespace korvel::bem
