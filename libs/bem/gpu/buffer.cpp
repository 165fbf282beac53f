#include "bem/gpu/buffer.h"

#include <algorithm>

namespace korvel::bem {

Buffer::Buffer(const GpuDevice& device, std::string_view label, std::uint64_t size, Use use)
    : size_(std::max<std::uint64_t>((size + 15) / 16 * 16, 16)) {
    const Vulkan& vk = device.vk;
    if (size_ > device.adapter.max_buffer)
        throw GpuError(sformat("{}: {} MB, more than the GPU's buffers take ({} MB)", label, size_ >> 20,
                               device.adapter.max_buffer >> 20));
    const bool is_bound = use == Use::Bound;
    if (is_bound && size_ > device.max_storage_binding)
        throw GpuError("the system's buffers are larger than the GPU's bindings");

    constexpr VkBufferUsageFlags copied = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    constexpr VkBufferUsageFlags bound = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    handle_ = device.make(
        vk.CreateBuffer, vk.DestroyBuffer,
        {.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, .size = size_, .usage = copied | (is_bound ? bound : 0)},
        teardown_, label);

    VkMemoryRequirements needs;
    vk.GetBufferMemoryRequirements(device.handle, handle_, &needs);
    const VkMemoryPropertyFlags required =
        is_bound ? 0 : VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const VkMemoryPropertyFlags faster =
        is_bound ? VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT : VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    // Vulkan promises a kind with the required properties for every buffer.
    const std::uint32_t type = device.memory_type(needs.memoryTypeBits, required | faster)
                                   .value_or(device.memory_type(needs.memoryTypeBits, required).value());
    const VkDeviceMemory memory = device.make(
        vk.AllocateMemory, vk.FreeMemory,
        {.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, .allocationSize = needs.size, .memoryTypeIndex = type},
        teardown_, label);
    check(vk.BindBufferMemory(device.handle, handle_, memory, 0), label);
    if (!is_bound)
        check(vk.MapMemory(device.handle, memory, 0, VK_WHOLE_SIZE, 0, &mapped_), label);
}

namespace {
constexpr std::string_view recording_failure = "recording for the GPU";
}

Submission::Submission(GpuDevice& device) : device_(device) {
    const Vulkan& vk = device.vk;
    const VkCommandPool pool = device.make(vk.CreateCommandPool, vk.DestroyCommandPool,
                                           {.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                            .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                            .queueFamilyIndex = device.queue_family},
                                           teardown_, recording_failure);
    const VkCommandBufferAllocateInfo one{
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, .commandPool = pool, .commandBufferCount = 1};
    check(vk.AllocateCommandBuffers(device.handle, &one, &commands_), recording_failure);
    fence_ = device.make(vk.CreateFence, vk.DestroyFence, {.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO}, teardown_,
                         recording_failure);
}

Submission::~Submission() {
    if (is_running_)
        device_.vk.WaitForFences(device_.handle, 1, &fence_, VK_TRUE, UINT64_MAX);
}

void Submission::submit(const std::function<void(VkCommandBuffer)>& record) {
    const Vulkan& vk = device_.vk;
    wait();
    device_.check_error();
    const VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                         .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    check(vk.BeginCommandBuffer(commands_, &begin), recording_failure);
    barrier();
    record(commands_);
    barrier();
    check(vk.EndCommandBuffer(commands_), recording_failure);
    check(vk.ResetFences(device_.handle, 1, &fence_), recording_failure);
    device_.submit(commands_, fence_);
    is_running_ = true;
}

void Submission::wait() {
    if (is_running_)
        device_.wait(fence_);
    is_running_ = false;
}

void Submission::barrier() const {
    constexpr VkPipelineStageFlags stages = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    constexpr VkAccessFlags writes = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    constexpr VkAccessFlags reads =
        VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_HOST_READ_BIT;
    const VkMemoryBarrier memory{
        .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER, .srcAccessMask = writes, .dstAccessMask = reads | writes};
    device_.vk.CmdPipelineBarrier(commands_, stages, stages | VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &memory, 0, nullptr, 0,
                                  nullptr);
}

void Submission::copy(const Buffer& from, std::uint64_t offset, std::uint64_t size, const Buffer& to) const {
    const VkBufferCopy region{.srcOffset = offset, .size = size};
    if (size > 0)
        device_.vk.CmdCopyBuffer(commands_, from.handle(), to.handle(), 1, &region);
}

} // namespace korvel::bem
