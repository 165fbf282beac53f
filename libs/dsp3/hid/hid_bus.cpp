#include "dsp3/hid/hid_bus.h"

#include "base/unicode.h"

#include <algorithm>

namespace korvel::dsp3 {

bool looks_like_bootloader(std::string_view serial, std::string_view product) {
    const bool application_serial = serial.size() >= 5 && serial[4] == 'A';
    return !application_serial || to_lower(product).find("bootloader") != std::string::npos;
}

std::vector<Dsp3DeviceInfo> modules_of(const std::vector<HidEntry>& entries) {
    std::vector<Dsp3DeviceInfo> modules;
    for (const HidEntry& entry : entries) {
        const auto model = model_of_product(entry.product_id);
        if (entry.vendor_id != usb_vendor_id || !model)
            continue;
        if (entry.usage_page != 0 && entry.usage_page != hid_usage_page)
            continue;
        if (std::ranges::any_of(modules, [&](const auto& known) { return known.path == entry.path; }))
            continue;
        modules.push_back({.path = entry.path,
                           .serial = entry.serial,
                           .product = entry.product,
                           .manufacturer = entry.manufacturer,
                           .model = *model,
                           .bootloader = looks_like_bootloader(entry.serial, entry.product)});
    }
    return modules;
}

Phrase write_not_supported_text() {
    return {
        "Writing to this module is not supported yet: export a configuration file instead",
        "L'écriture dans ce module n'est pas encore prise en charge\u00a0: exportez plutôt un fichier de configuration"};
}

HidBus::HidBus(std::unique_ptr<HidLayer> layer) : layer_(std::move(layer)) {}

Dsp3Result<std::vector<Dsp3DeviceInfo>> HidBus::enumerate_devices() {
    auto entries = layer_->enumerate(usb_vendor_id);
    if (!entries)
        return fail(entries.error());
    return modules_of(*entries);
}

Dsp3Result<std::unique_ptr<Dsp3Transport>> HidBus::open_device(const Dsp3DeviceInfo& info) {
    if (info.bootloader)
        return fail(Dsp3Error::bootloader());
    auto handle = layer_->open(info.path);
    if (!handle)
        return fail(handle.error());
    return std::make_unique<HidTransport>(std::move(*handle));
}

Dsp3Result<std::unique_ptr<Dsp3>> HidBus::attach(std::unique_ptr<Dsp3Transport> transport, Dsp3Model,
                                                 const Dsp3Timing&) {
    // The module's wire protocol is not known here: identifying it would mean sending bytes that nobody has
    // specified, so the module is closed untouched.
    transport.reset();
    return fail(Dsp3Error::unsupported(write_not_supported_text().en));
}

} // namespace korvel::dsp3
