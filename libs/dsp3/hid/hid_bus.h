#pragma once

#include "base/language.h"
#include "dsp3/client.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// Modules on USB HID. The bus lists and opens them; until their protocol is supported, nothing is ever written to
/// one, and every later request is refused.
namespace korvel::dsp3 {

/// One HID interface as the system lists it.
struct HidEntry {
    std::string path;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint16_t usage_page = 0; ///< 0 when not reported.
    std::string serial;
    std::string product;
    std::string manufacturer;
};

/// An open HID interface, closed when it is dropped. It offers no report: no request of the module's protocol is
/// known here.
class HidHandle {
public:
    virtual ~HidHandle() = default;
};

/// The system's HID layer, which a test can stand in for.
class HidLayer {
public:
    virtual ~HidLayer() = default;
    virtual Dsp3Result<std::vector<HidEntry>> enumerate(std::uint16_t vendor_id) = 0;
    virtual Dsp3Result<std::unique_ptr<HidHandle>> open(const std::string& path) = 0;
};

/// hidapi over hidraw.
std::unique_ptr<HidLayer> system_hid_layer();

/// The modules among the HID interfaces: our vendor, one of the two products, usage page 0xFF00 or none, one per path.
std::vector<Dsp3DeviceInfo> modules_of(const std::vector<HidEntry>& entries);

/// Whether the enumeration's texts say that the module runs its boot loader.
bool looks_like_bootloader(std::string_view serial, std::string_view product);

/// The one text of every request that the real back end refuses.
Phrase write_not_supported_text();

/// The bus of real modules.
class HidBus final : public Dsp3Bus {
public:
    explicit HidBus(std::unique_ptr<HidLayer> layer);

    Dsp3Result<std::vector<Dsp3DeviceInfo>> enumerate_devices() override;
    Dsp3Result<std::unique_ptr<Dsp3Transport>> open_device(const Dsp3DeviceInfo& info) override;
    Dsp3Result<std::unique_ptr<Dsp3>> attach(std::unique_ptr<Dsp3Transport> transport, Dsp3Model model,
                                             const Dsp3Timing& timing) override;

private:
    std::unique_ptr<HidLayer> layer_;
};

/// The transport of a module opened through a `HidBus`.
class HidTransport final : public Dsp3Transport {
public:
    explicit HidTransport(std::unique_ptr<HidHandle> handle) : handle_(std::move(handle)) {}

private:
    std::unique_ptr<HidHandle> handle_;
};

} // namespace korvel::dsp3
