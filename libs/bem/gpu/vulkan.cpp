#include "bem/gpu/vulkan.h"

#include <dlfcn.h>

namespace korvel::bem {

std::string result_text(VkResult result) {
    switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of GPU memory";
    case VK_ERROR_DEVICE_LOST: return "the device was lost";
    default: return sformat("Vulkan error {}", static_cast<int>(result));
    }
}

void check(VkResult result, std::string_view prefix) {
    if (result != VK_SUCCESS)
        throw GpuError(sformat("{}: {}", prefix, result_text(result)));
}

const Vulkan& Vulkan::loaded() {
    static const Vulkan* const kept = new Vulkan;
    return *kept;
}

Vulkan::Vulkan() {
    // Never closed, for the same reason as the instance.
    void* const loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    const auto find =
        reinterpret_cast<PFN_vkGetInstanceProcAddr>(loader ? dlsym(loader, "vkGetInstanceProcAddr") : nullptr);
    if (!find)
        return;

    const VkApplicationInfo application{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                                        .pApplicationName = "tolvane-bem",
                                        .apiVersion = VK_API_VERSION_1_2};
    const VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &application};
    const auto create = reinterpret_cast<PFN_vkCreateInstance>(find(nullptr, "vkCreateInstance"));
    if (VkInstance made; create(&info, nullptr, &made) == VK_SUCCESS)
        instance = made;
    else
        return;
#define KORVEL_LOAD(name) name = reinterpret_cast<PFN_vk##name>(find(instance, "vk" #name));
    KORVEL_VULKAN_FUNCTIONS(KORVEL_LOAD)
#undef KORVEL_LOAD
}

} // namespace korvel::bem
