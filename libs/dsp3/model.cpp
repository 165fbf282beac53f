#include "dsp3/model.h"

#include "base/format.h"

#include <algorithm>
#include <array>

namespace korvel::dsp3 {

std::string_view model_name(Dsp3Model model) {
    return model == Dsp3Model::Dsp3_224 ? "DSP3-224" : "DSP3-213";
}

std::optional<Dsp3Model> model_of_product(std::uint16_t product_id) {
    if (product_id == usb_product_213)
        return Dsp3Model::Dsp3_213;
    if (product_id == usb_product_224)
        return Dsp3Model::Dsp3_224;
    return std::nullopt;
}

std::size_t model_output_count(Dsp3Model model) {
    return model == Dsp3Model::Dsp3_224 ? 4 : 3;
}

std::size_t output_count(Dsp3Model model, std::size_t reported) {
    const std::size_t most = model_output_count(model);
    return reported != 0 && reported < most ? reported : most;
}

std::string_view protection_item_name(ProtectionItem item) {
    static constexpr std::array<std::string_view, protection_item_count> names{
        "InputSource",    "VolumeMute",    "Preset",         "DeviceSettings", "SoftclipLim",      "Btl",
        "MasterSlave",    "UploadFilters", "UpdateFirmware", "DacFilter",      "DigitalLeftRight", "Equalizer",
        "MotionFeedback", "Routing"};
    return names.at(static_cast<std::size_t>(item));
}

std::string version_text(Version version) {
    return sformat("{}.{}", version.major, version.minor);
}

namespace {

// A minor is a decimal fraction: 7 reads as .7000, 82 as .8200, and 100 as .1000 like 1.
std::uint32_t minor_as_fraction(std::uint16_t minor) {
    std::uint32_t scaled = minor;
    if (scaled == 0 || scaled >= 10000)
        return scaled;
    while (scaled < 1000)
        scaled *= 10;
    return scaled;
}

} // namespace

int compare_versions(Version a, Version b) {
    if (a.major != b.major)
        return a.major < b.major ? -1 : 1;
    const std::uint32_t left = minor_as_fraction(a.minor);
    const std::uint32_t right = minor_as_fraction(b.minor);
    return left == right ? 0 : (left < right ? -1 : 1);
}

Version oldest_writable_firmware(Dsp3Model model) {
    return model == Dsp3Model::Dsp3_224 ? Version{1, 21} : Version{5, 7};
}

FirmwareClass classify_firmware(Dsp3Model model, Version firmware) {
    static constexpr std::array known_213{Version{5, 7}, Version{5, 82}, Version{5, 83}};
    static constexpr std::array known_224{Version{1, 21}, Version{1, 25}};
    const bool is_224 = model == Dsp3Model::Dsp3_224;
    if (compare_versions(firmware, oldest_writable_firmware(model)) < 0)
        return FirmwareClass::TooOld;
    const Version newest = is_224 ? known_224.back() : known_213.back();
    if (compare_versions(firmware, newest) > 0)
        return FirmwareClass::Newer;
    const auto is = [&](Version v) { return compare_versions(v, firmware) == 0; };
    const bool known = is_224 ? std::ranges::any_of(known_224, is) : std::ranges::any_of(known_213, is);
    return known ? FirmwareClass::Known : FirmwareClass::ReleaseNotes;
}

std::string product_name(std::uint8_t code, std::uint8_t variant) {
    // Only the OEM board's name is known here; the plate amplifiers' codes read as unknown until it is.
    if (code == 1)
        return "OEM DSP3-213";
    return sformat("Unknown product {} (variant {})", code, variant);
}

std::string amplifier_name(std::uint8_t type, std::uint8_t value) {
    static constexpr std::array<std::string_view, 11> names{"NC122MP", "NC252MP",   "NC250MP",    "NC500MP",
                                                            "NC502MP", "NCAS500MP", "NCAS1000MP", "NC52MP",
                                                            "NC100HF", "NCx100EXT", "NCx102EXT"};
    if (type >= 1 && type <= names.size())
        return std::string(names[type - 1]);
    if (type == 12)
        return sformat("unknown ({})", value);
    return "none";
}

std::string input_code_name(InputCode input) {
    static constexpr std::array<std::string_view, 9> names{
        "Auto detect", "Analogue XLR", "Analogue RCA",          "Analogue SUB",      "S/PDIF",
        "AES",         "Optical",      "Internal AddOn S/PDIF", "Internal AddOn I2S"};
    if (input.code < names.size())
        return std::string(names[input.code]);
    return sformat("unknown ({})", input.raw);
}

bool input_selectable(Dsp3Model model, InputCode input) {
    const bool unknown = input.code >= unknown_input_code;
    if (model == Dsp3Model::Dsp3_224) {
        if (unknown)
            return input.raw <= 6 && input.raw != 3;
        return input.code != 3 && input.code != 7 && input.code != 8;
    }
    return unknown ? input.raw < 8 : input.code <= 7;
}

} // namespace korvel::dsp3
