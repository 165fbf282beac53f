#pragma once

#include "base/result.h"

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

#include <functional>
#include <stdexcept>
#include <vector>

// Vulkan, loaded when it is first needed, so that a machine without it still runs. Only gpu/ includes this.

// clang-format off
#define KORVEL_VULKAN_FUNCTIONS(F) \
    F(AllocateCommandBuffers) F(AllocateDescriptorSets) F(AllocateMemory) F(BeginCommandBuffer) F(BindBufferMemory) \
    F(CmdBindDescriptorSets) F(CmdBindPipeline) F(CmdCopyBuffer) F(CmdDispatch) F(CmdFillBuffer) F(CmdPipelineBarrier) \
    F(CreateBuffer) F(CreateCommandPool) F(CreateComputePipelines) F(CreateDescriptorPool) \
    F(CreateDescriptorSetLayout) F(CreateDevice) F(CreateFence) F(CreatePipelineLayout) F(CreateShaderModule) \
    F(DestroyBuffer) F(DestroyCommandPool) F(DestroyDescriptorPool) F(DestroyDescriptorSetLayout) F(DestroyDevice) \
    F(DestroyFence) F(DestroyPipeline) F(DestroyPipelineLayout) F(DestroyShaderModule) \
    F(EndCommandBuffer) F(EnumeratePhysicalDevices) F(FreeMemory) F(GetBufferMemoryRequirements) F(GetDeviceQueue) \
    F(GetPhysicalDeviceMemoryProperties) F(GetPhysicalDeviceProperties) F(GetPhysicalDeviceProperties2) \
    F(GetPhysicalDeviceQueueFamilyProperties) F(MapMemory) F(QueueSubmit) F(ResetFences) F(UpdateDescriptorSets) \
    F(WaitForFences)
// clang-format on

namespace korvel::bem {

/// What went wrong on the GPU. It never leaves gpu/: `as_result` makes it a failure.
struct GpuError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// What the call returns, or the text of the `GpuError` that it throws.
template <class Call>
Result<std::invoke_result_t<Call>> as_result(Call call) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Call>>)
            return call(), Status();
        else
            return call();
    } catch (const GpuError& error) {
        return fail(error.what());
    }
}

/// The result of a Vulkan call in words.
std::string result_text(VkResult result);

/// Throws `prefix` and the result, unless that is a success.
void check(VkResult result, std::string_view prefix);

/// Destroys what was made, last first.
class Teardown {
public:
    Teardown() = default;
    Teardown(const Teardown&) = delete;
    Teardown& operator=(const Teardown&) = delete;
    ~Teardown() {
        for (; !steps_.empty(); steps_.pop_back())
            steps_.back()();
    }

    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> steps_;
};

/// The Vulkan instance and its functions.
struct Vulkan {
    /// The process's one instance, made on first use. Its `instance` stays null when the machine has no Vulkan, or no
    /// driver for it. It is never destroyed: with the last instance the loader would unload the drivers, which leave
    /// threads and exit handlers behind.
    static const Vulkan& loaded();

    Vulkan(const Vulkan&) = delete;
    Vulkan& operator=(const Vulkan&) = delete;

    VkInstance instance = VK_NULL_HANDLE;
#define KORVEL_DECLARE(name) PFN_vk##name name = nullptr;
    KORVEL_VULKAN_FUNCTIONS(KORVEL_DECLARE)
#undef KORVEL_DECLARE

private:
    Vulkan();
};

/// The list that a Vulkan function gives when it is called first for the count and then for the items.
template <class Item>
std::vector<Item> enumerate(auto function, auto owner) {
    std::uint32_t count = 0;
    function(owner, &count, nullptr);
    std::vector<Item> items(count);
    function(owner, &count, items.data());
    items.resize(count);
    return items;
}

} // namespace korvel::bem
