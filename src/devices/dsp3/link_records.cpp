#include "devices/dsp3/link_records.h"

#include "base/format.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvel::devices::dsp3 {

LinkTiming LinkTiming::scaled(double factor) const {
    const auto scale = [&](std::chrono::milliseconds period) {
        return std::chrono::milliseconds(std::max<std::int64_t>(1, std::llround(period.count() * factor)));
    };
    return {scale(scan_period), scale(poll_period), scale(drain_period), scale(retry_delay),
            scale(save_hold),   scale(noise_step),  scale(idle_wait),    scale(longest_wait)};
}

std::string_view job_kind_name(Dsp3JobKind kind) {
    static constexpr std::array<std::string_view, 26> names{
        "Refresh",       "ReadStatus",       "Unlock",           "Lock",
        "RecoveryEmail", "Protection",       "ClearPassword",    "Volume",
        "GlobalMute",    "ChannelMute",      "Preset",           "Input",
        "SoftClip",      "Limiter",          "RecomputeLimiter", "ReadInputEq",
        "WriteInputEq",  "EqActive",         "Settings",         "Defaults",
        "Routing",       "SettingsSnapshot", "RestoreSettings",  "Upload",
        "Reset",         "Identify"};
    return names.at(static_cast<std::size_t>(kind));
}

bool is_write_kind(Dsp3JobKind kind) {
    using enum Dsp3JobKind;
    switch (kind) {
    case Refresh:
    case ReadStatus:
    case Unlock:
    case RecoveryEmail:
    case ReadInputEq:
    case SettingsSnapshot: return false;
    default: return true;
    }
}

std::string link_error_kind_name(const LinkError& error) {
    static constexpr std::array<std::string_view, 15> names{
        "NotConnected", "Busy",    "Disconnected", "NotResponding", "OpenFailed",
        "Bootloader",   "Locked",  "Refused",      "Timeout",       "LoadTimeout",
        "NotVerified",  "Invalid", "Unsupported",  "NotFound",      "Other"};
    const std::string_view name = names.at(static_cast<std::size_t>(error.kind));
    if (error.kind == LinkErrorKind::Locked)
        return sformat("{}({})", name, protection_item_name(error.item));
    return std::string(name);
}

std::string LinkError::display() const {
    return sformat("{}: {}", link_error_kind_name(*this), detail);
}

LinkError LinkError::from_client(const Dsp3Error& error) {
    using K = Dsp3Error::Kind;
    const auto kind = [&] {
        switch (error.kind) {
        case K::OutOfRange:
        case K::InvalidArgument: return LinkErrorKind::Invalid;
        case K::Refused: return LinkErrorKind::Refused;
        case K::Timeout: return LinkErrorKind::Timeout;
        case K::NotResponding: return LinkErrorKind::NotResponding;
        case K::PresetLoadTimeout: return LinkErrorKind::LoadTimeout;
        case K::Disconnected: return LinkErrorKind::Disconnected;
        case K::StateWriteNotApplied:
        case K::Verification:
        case K::FlashWrite: return LinkErrorKind::NotVerified;
        case K::Bootloader: return LinkErrorKind::Bootloader;
        case K::ModelMismatch:
        case K::Unsupported: return LinkErrorKind::Unsupported;
        case K::Locked: return LinkErrorKind::Locked;
        case K::NotFound: return LinkErrorKind::NotFound;
        case K::Transport:
        case K::UnexpectedReply:
        case K::StorageBus:
        case K::Io: break;
        }
        return LinkErrorKind::Other;
    }();
    return {kind, error.fmt(), error.item};
}

std::string DisconnectReason::debug() const {
    switch (kind) {
    case Kind::Requested: return "Requested";
    case Kind::Released: return "Released";
    case Kind::Lost: break;
    }
    if (!error)
        return "Lost";
    return sformat("Lost(LinkError {{ kind: {}, detail: {:?} }})", link_error_kind_name(*error), error->detail);
}

std::string Dsp3Device::name() const {
    const std::uint8_t code = identity.product_code;
    if (code >= 1 && code <= 12)
        return product_name(code, identity.product_variant);
    return std::string(model_name(info.model));
}

std::string Dsp3Device::label() const {
    return sformat("{} — {}", name(), info.serial);
}

} // namespace korvel::devices::dsp3
