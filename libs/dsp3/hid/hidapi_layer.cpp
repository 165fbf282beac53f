#include "base/unicode.h"
#include "dsp3/hid/hid_bus.h"

#include <hidapi/hidapi.h>

#include <mutex>

namespace korvel::dsp3 {

namespace {

std::string utf8_of(const wchar_t* text) {
    std::string out;
    if (text == nullptr)
        return out;
    for (; *text != L'\0'; ++text)
        append_code_point(out, static_cast<char32_t>(*text));
    return to_valid_utf8(out);
}

std::string hid_error_text(hid_device* device) {
    const wchar_t* text = hid_error(device);
    return text != nullptr ? utf8_of(text) : std::string("unknown HID error");
}

class HidapiHandle final : public HidHandle {
public:
    explicit HidapiHandle(hid_device* device) : device_(device) {}
    HidapiHandle(const HidapiHandle&) = delete;
    HidapiHandle& operator=(const HidapiHandle&) = delete;
    ~HidapiHandle() override { hid_close(device_); }

private:
    hid_device* device_;
};

class HidapiLayer final : public HidLayer {
public:
    HidapiLayer() {
        static std::once_flag once;
        std::call_once(once, [] { hid_init(); });
    }

    Dsp3Result<std::vector<HidEntry>> enumerate(std::uint16_t vendor_id) override {
        hid_device_info* list = hid_enumerate(vendor_id, 0);
        if (list == nullptr) {
            // No device and a failure both give null; only the error text tells them apart.
            const wchar_t* error = hid_error(nullptr);
            const std::string text = error != nullptr ? utf8_of(error) : std::string();
            if (!text.empty() && text != "Success" && text.find("No HID devices") == std::string::npos)
                return fail(Dsp3Error{Dsp3Error::Kind::Io, text});
            return std::vector<HidEntry>{};
        }
        std::vector<HidEntry> entries;
        for (const hid_device_info* info = list; info != nullptr; info = info->next)
            entries.push_back({.path = info->path != nullptr ? info->path : "",
                               .vendor_id = info->vendor_id,
                               .product_id = info->product_id,
                               .usage_page = info->usage_page,
                               .serial = utf8_of(info->serial_number),
                               .product = utf8_of(info->product_string),
                               .manufacturer = utf8_of(info->manufacturer_string)});
        hid_free_enumeration(list);
        return entries;
    }

    Dsp3Result<std::unique_ptr<HidHandle>> open(const std::string& path) override {
        hid_device* device = hid_open_path(path.c_str());
        if (device == nullptr)
            return fail(Dsp3Error{Dsp3Error::Kind::Transport, hid_error_text(nullptr)});
        return std::make_unique<HidapiHandle>(device);
    }
};

} // namespace

std::unique_ptr<HidLayer> system_hid_layer() {
    return std::make_unique<HidapiLayer>();
}

} // namespace korvel::dsp3
