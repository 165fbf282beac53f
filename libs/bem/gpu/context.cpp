#include "bem/gpu/context.h"

#include "bem/gpu/device.h"

#include <algorithm>

namespace korvel::bem {

Result<GpuContext> GpuContext::build() {
    const bool admits_software = std::getenv("TOLVANE_GPU_SOFTWARE") != nullptr;
    const Vulkan& vulkan = Vulkan::loaded();
    std::vector<Adapter> adapters;
    if (vulkan.instance)
        for (const VkPhysicalDevice handle :
             enumerate<VkPhysicalDevice>(vulkan.EnumeratePhysicalDevices, vulkan.instance))
            adapters.emplace_back(vulkan, handle);
    if (adapters.empty())
        return fail("no GPU through Vulkan (Vulkan, DirectX 12, Metal)");
    std::ranges::stable_sort(adapters, {}, &Adapter::rank);

    std::vector<std::string> notes;
    for (const Adapter& adapter : adapters) {
        const bool is_admitted = admits_software || adapter.properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU;
        const auto device = is_admitted ? as_result([&] { return std::make_shared<GpuDevice>(vulkan, adapter); })
                                        : fail("a software renderer");
        if (device)
            return GpuContext(*device);
        notes.push_back(sformat("{}: {}", adapter.label, device.error()));
    }
    return fail("no usable GPU: {}", join(notes, "; "));
}

const std::string& GpuContext::adapter_label() const {
    return device_->adapter.label;
}

} // namespace korvel::bem
