#include "devices/rotation_table/ports.h"

#include "base/format.h"
#include "base/unicode.h"
#include "devices/rotation_table/tic_usb.h"

#include <libserialport.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace korvel::devices {
namespace {

void add_serial_ports(std::vector<TablePort>& ports) {
    sp_port** listed = nullptr;
    if (sp_list_ports(&listed) != SP_OK)
        return;
    for (sp_port** port = listed; *port; ++port) {
        const std::string path = sp_get_port_name(*port);
        const char* description = sp_get_port_description(*port);
        const std::string name = description && *description && path.find(description) == std::string::npos
                                     ? sformat("{} ({})", description, path)
                                     : path;
        ports.push_back({name, path, PortKind::Serial});
    }
    sp_free_port_list(listed);
    std::ranges::sort(ports, {}, &TablePort::device_path);
}

void add_named_ports(std::vector<TablePort>& ports) {
    const char* named = std::getenv("KORVEL_SERIAL_PORTS");
    if (!named)
        return;
    for (const std::string_view path : split(named, ':'))
        if (!path.empty() && std::ranges::find(ports, path, &TablePort::device_path) == ports.end())
            ports.push_back({std::string(path), std::string(path), PortKind::Serial});
}

} // namespace

std::vector<TablePort> list_rotation_table_ports() {
    std::vector<TablePort> ports;
    add_serial_ports(ports);
    std::ranges::move(list_tic_controllers(), std::back_inserter(ports));
    add_named_ports(ports);
    return ports;
}

bool udev_rules_installed(std::span<const std::filesystem::path> folders) {
    return std::ranges::any_of(folders, [](const std::filesystem::path& folder) {
        std::error_code error;
        return std::filesystem::exists(folder / udev_rules_file, error);
    });
}

} // namespace korvel::devices
