#include "platform/system_theme.h"

#include "base/scope_exit.h"

#include <cstdint>
#include <systemd/sd-bus.h>

namespace korvel::platform {

std::optional<bool> system_prefers_dark() {
    constexpr std::uint64_t timeout_us = 1'000'000;
    constexpr std::uint32_t prefer_dark = 1;
    sd_bus* bus = nullptr;
    sd_bus_message* reply = nullptr;
    const ScopeExit release([&] {
        sd_bus_message_unref(reply);
        sd_bus_close_unref(bus);
    });

    std::uint32_t scheme = 0;
    // "Read" wraps its value twice, but unlike "ReadOne" every portal has it.
    if (sd_bus_open_user(&bus) < 0 || sd_bus_set_method_call_timeout(bus, timeout_us) < 0 ||
        sd_bus_call_method(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Settings", "Read", nullptr, &reply, "ss",
                           "org.freedesktop.appearance", "color-scheme") < 0 ||
        sd_bus_message_read(reply, "v", "v", "u", &scheme) < 0)
        return std::nullopt;
    return scheme == prefer_dark;
}

} // namespace korvel::platform
