#include "devices/rotation_table/tic_usb.h"

#include "base/format.h"
#include "base/language.h"

#include <libusb.h>

#include <algorithm>
#include <array>

namespace korvel::devices {
namespace {

constexpr unsigned transfer_timeout_ms = 500;
constexpr std::uint8_t vendor_out = 0x40;
constexpr std::uint8_t vendor_in = 0xC0;

struct TicModel {
    std::uint16_t product_id;
    std::string_view name;
};

constexpr std::array<TicModel, 6> tic_models{{
    {0x00B3, "T825"},
    {0x00B5, "T834"},
    {0x00BD, "T500"},
    {0x00C3, "N825"},
    {0x00C9, "T249"},
    {0x00CB, "36v4"},
}};

/// A libusb context for one use.
class UsbContext {
public:
    UsbContext() {
        if (libusb_init(&context_) != 0)
            context_ = nullptr;
    }
    UsbContext(const UsbContext&) = delete;
    UsbContext& operator=(const UsbContext&) = delete;
    ~UsbContext() {
        if (context_)
            libusb_exit(context_);
    }

    libusb_context* get() const { return context_; }

private:
    libusb_context* context_ = nullptr;
};

/// "1-2.3": the bus and the chain of ports, as the system names a USB device.
std::string usb_location(libusb_device* device) {
    std::array<std::uint8_t, 8> chain{};
    const int depth = libusb_get_port_numbers(device, chain.data(), static_cast<int>(chain.size()));
    std::string location = std::to_string(libusb_get_bus_number(device)) + "-";
    for (int at = 0; at < depth; ++at)
        location += (at ? "." : "") + std::to_string(chain[static_cast<std::size_t>(at)]);
    return location;
}

/// Calls `found` with each Tic and its location.
template <class Found>
void for_each_tic(libusb_context* context, Found found) {
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context, &devices);
    for (ssize_t at = 0; at < count; ++at) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[at], &descriptor) != 0 || descriptor.idVendor != tic::vendor_id)
            continue;
        const std::string_view model = tic_model_name(descriptor.idProduct);
        if (!model.empty() && found(devices[at], model))
            break;
    }
    if (count >= 0)
        libusb_free_device_list(devices, 1);
}

class TicUsb final : public UsbTransport {
public:
    TicUsb(std::unique_ptr<UsbContext> context, libusb_device_handle* handle)
        : context_(std::move(context)), handle_(handle) {}
    TicUsb(const TicUsb&) = delete;
    TicUsb& operator=(const TicUsb&) = delete;
    ~TicUsb() override { libusb_close(handle_); }

    Status control_out(std::uint8_t request, std::uint16_t value, std::uint16_t index) override {
        const int done =
            libusb_control_transfer(handle_, vendor_out, request, value, index, nullptr, 0, transfer_timeout_ms);
        if (done < 0)
            return fail("{}", libusb_strerror(done));
        return {};
    }

    Result<std::vector<std::uint8_t>> control_in(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                                 std::uint16_t length) override {
        std::vector<std::uint8_t> bytes(length);
        const int done = libusb_control_transfer(handle_, vendor_in, request, value, index, bytes.data(), length,
                                                 transfer_timeout_ms);
        if (done < 0)
            return fail("{}", libusb_strerror(done));
        bytes.resize(static_cast<std::size_t>(done));
        return bytes;
    }

private:
    std::unique_ptr<UsbContext> context_;
    libusb_device_handle* handle_;
};

} // namespace

std::string_view tic_model_name(std::uint16_t product_id) {
    const auto found = std::ranges::find(tic_models, product_id, &TicModel::product_id);
    return found == tic_models.end() ? std::string_view() : found->name;
}

std::vector<TablePort> list_tic_controllers() {
    std::vector<TablePort> ports;
    const UsbContext context;
    if (!context.get())
        return ports;
    for_each_tic(context.get(), [&](libusb_device* device, std::string_view model) {
        const std::string location = usb_location(device);
        ports.push_back({sformat("Pololu Tic {} (USB {})", model, location), "usb:" + location, PortKind::PololuTic});
        return false;
    });
    return ports;
}

PhraseResult<std::unique_ptr<UsbTransport>> open_tic_usb(const std::string& device_path) {
    auto context = std::make_unique<UsbContext>();
    if (!context->get())
        return fail(phrase("USB is not available", "l'USB n'est pas disponible"));
    libusb_device_handle* handle = nullptr;
    int error = LIBUSB_ERROR_NO_DEVICE;
    for_each_tic(context->get(), [&](libusb_device* device, std::string_view) {
        if ("usb:" + usb_location(device) != device_path)
            return false;
        error = libusb_open(device, &handle);
        return true;
    });
    if (error == LIBUSB_ERROR_ACCESS)
        return fail(phrase("Linux does not let Korvel open it: install the udev rule of Pololu devices (vendor 1ffb) "
                           "with \"Allow the controllers\" in the Rotation Table settings",
                           "Linux ne laisse pas Korvel l'ouvrir : installez la règle udev des appareils Pololu "
                           "(fabricant 1ffb) avec « Autoriser les contrôleurs » dans les réglages Table "
                           "tournante"));
    if (!handle)
        return fail(Phrase::same(libusb_strerror(error)));
    return std::make_unique<TicUsb>(std::move(context), handle);
}

} // namespace korvel::devices
