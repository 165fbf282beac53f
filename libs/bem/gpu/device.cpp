#include "bem/gpu/device.h"

#include "base/clock.h"
#include "base/embedded.h"
#include "base/stop_token.h"
#include "base/unicode.h"

#include <algorithm>

namespace korvel::embedded {
std::span<const EmbeddedFile> shaders();
}

namespace korvel::bem {
namespace {

constexpr std::string_view kernel_failure = "the kernels do not build";

struct Kind {
    std::string_view word;
    int rank;
};

Kind kind_of(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return {"discrete", 0};
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return {"integrated", 1};
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return {"virtual", 2};
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return {"software", 3};
    default: return {"other", 2};
    }
}

/// Vulkan itself guarantees the rest of WebGPU's default limits, as far as the kernels need them.
bool has_portable_limits(const VkPhysicalDeviceLimits& limits) {
    return limits.maxPerStageDescriptorStorageBuffers >= 8 && limits.maxComputeWorkGroupInvocations >= 256;
}

} // namespace

Adapter::Adapter(const Vulkan& vk, VkPhysicalDevice physical) : handle(physical) {
    vk.GetPhysicalDeviceProperties(handle, &properties);
    VkPhysicalDeviceVulkan12Properties driver{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES};
    VkPhysicalDeviceVulkan11Properties memory{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES,
                                              .pNext = &driver,
                                              .maxMemoryAllocationSize = VkDeviceSize{1} << 30};
    VkPhysicalDeviceProperties2 all{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, .pNext = &memory};
    if (properties.apiVersion >= VK_API_VERSION_1_2)
        vk.GetPhysicalDeviceProperties2(handle, &all);

    const Kind kind = kind_of(properties.deviceType);
    rank = kind.rank;
    max_buffer = memory.maxMemoryAllocationSize;
    label = sformat("{}, {}, Vulkan", +properties.deviceName, kind.word);
    if (const std::string words = sformat("{} {}", +driver.driverName, +driver.driverInfo); words != " ")
        sformat_to(label, " ({})", trim(words));
}

GpuDevice::GpuDevice(const Vulkan& vulkan, const Adapter& chosen)
    : vk(vulkan), adapter(chosen), max_storage_binding(chosen.properties.limits.maxStorageBufferRange) {
    open();
    build_layouts();
    std::ranges::transform(kernel_names, pipelines.begin(), [&](const char* name) { return build_pipeline(name); });
}

void GpuDevice::open() {
    const auto families = enumerate<VkQueueFamilyProperties>(vk.GetPhysicalDeviceQueueFamilyProperties, adapter.handle);
    const auto family =
        std::ranges::find_if(families, [](const auto& queues) { return queues.queueFlags & VK_QUEUE_COMPUTE_BIT; });
    if (family == families.end())
        throw GpuError("no compute shaders");
    if (!has_portable_limits(adapter.properties.limits))
        throw GpuError("limits under WebGPU's");
    queue_family = static_cast<std::uint32_t>(family - families.begin());

    const float priority = 0.0F;
    const VkDeviceQueueCreateInfo queue{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                        .queueFamilyIndex = queue_family,
                                        .queueCount = 1,
                                        .pQueuePriorities = &priority};
    const VkDeviceCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, .queueCreateInfoCount = 1, .pQueueCreateInfos = &queue};
    check(vk.CreateDevice(adapter.handle, &info, nullptr, &handle), "no device");
    teardown_.add([this] { vk.DestroyDevice(handle, nullptr); });
    vk.GetDeviceQueue(handle, queue_family, 0, &queue_);
}

void GpuDevice::build_layouts() {
    std::array<VkDescriptorSetLayoutBinding, binding::count> bindings;
    for (Word index = 0; index < bindings.size(); ++index)
        bindings[index] = {index, descriptor_type(index), 1, VK_SHADER_STAGE_COMPUTE_BIT};
    set_layout = make(vk.CreateDescriptorSetLayout, vk.DestroyDescriptorSetLayout,
                      {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
                       .bindingCount = binding::count,
                       .pBindings = bindings.data()},
                      teardown_, kernel_failure);
    pipeline_layout =
        make(vk.CreatePipelineLayout, vk.DestroyPipelineLayout,
             {.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO, .setLayoutCount = 1, .pSetLayouts = &set_layout},
             teardown_, kernel_failure);
}

VkPipeline GpuDevice::build_pipeline(std::string_view name) {
    const std::string_view code = find_embedded(embedded::shaders(), name).value();
    Teardown once_built;
    const VkShaderModule shader = make(vk.CreateShaderModule, vk.DestroyShaderModule,
                                       {.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                        .codeSize = code.size(),
                                        .pCode = reinterpret_cast<const Word*>(code.data())},
                                       once_built, kernel_failure);
    const VkComputePipelineCreateInfo info{.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
                                           .stage = {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                                                     .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                                                     .module = shader,
                                                     .pName = "main"},
                                           .layout = pipeline_layout};
    VkPipeline pipeline;
    check(vk.CreateComputePipelines(handle, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline), kernel_failure);
    teardown_.add([this, pipeline] { vk.DestroyPipeline(handle, pipeline, nullptr); });
    return pipeline;
}

std::optional<std::uint32_t> GpuDevice::memory_type(std::uint32_t allowed, VkMemoryPropertyFlags properties) const {
    VkPhysicalDeviceMemoryProperties memory;
    vk.GetPhysicalDeviceMemoryProperties(adapter.handle, &memory);
    for (std::uint32_t type = 0; type < memory.memoryTypeCount; ++type)
        if ((allowed >> type & 1) != 0 && (memory.memoryTypes[type].propertyFlags & properties) == properties)
            return type;
    return std::nullopt;
}

void GpuDevice::submit(VkCommandBuffer commands, VkFence fence) {
    const VkSubmitInfo info{
        .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .commandBufferCount = 1, .pCommandBuffers = &commands};
    const std::scoped_lock lock(queue_mutex_);
    check_running(vk.QueueSubmit(queue_, 1, &info, fence), "submitting to the GPU");
}

void GpuDevice::wait(VkFence fence) {
    constexpr std::uint64_t step_ns = 50'000'000;
    const Stopwatch waited;
    while (true) {
        if (const VkResult result = vk.WaitForFences(handle, 1, &fence, VK_TRUE, step_ns); result != VK_TIMEOUT)
            return check_running(result, "waiting for the GPU");
        check_error();
        if (stop_requested())
            throw GpuError(std::string(cancelled_text));
        if (waited.seconds() > 600.0)
            throw GpuError("the GPU took more than 600 s over one frequency");
    }
}

void GpuDevice::check_error() const {
    if (lost_)
        throw GpuError("\tthe GPU: the GPU was lost (Unknown): " + result_text(VK_ERROR_DEVICE_LOST));
}

void GpuDevice::check_running(VkResult result, std::string_view prefix) {
    if (result == VK_ERROR_DEVICE_LOST)
        lost_ = true;
    check_error();
    check(result, prefix);
}

} // namespace korvel::bem
