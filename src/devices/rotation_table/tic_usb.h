#pragma once

#include "devices/rotation_table/ports.h"
#include "devices/rotation_table/tic.h"

namespace korvel::devices {

/// The Tic controllers plugged in, as ports named "usb:" and their bus and port numbers ("usb:1-2.3").
std::vector<TablePort> list_tic_controllers();

/// Opens the Tic at such a port. One that the user may not open says how to be let in.
PhraseResult<std::unique_ptr<UsbTransport>> open_tic_usb(const std::string& device_path);

} // namespace korvel::devices
