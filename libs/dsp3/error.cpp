#include "dsp3/error.h"

#include "base/format.h"

namespace korvel::dsp3 {

Dsp3Error Dsp3Error::out_of_range(std::string_view what, double value) {
    return {Kind::OutOfRange, sformat("{} out of range: {}", what, value)};
}

std::string Dsp3Error::fmt() const {
    switch (kind) {
    case Kind::OutOfRange: return detail;
    case Kind::InvalidArgument: return sformat("invalid argument: {}", detail);
    case Kind::Refused: return sformat("refused by the safety gate: {}", detail);
    case Kind::Timeout: return sformat("timeout: {}", detail);
    case Kind::NotResponding: return sformat("device not responding ({} consecutive timeouts)", detail);
    case Kind::PresetLoadTimeout: return sformat("preset load did not complete within {}", detail);
    case Kind::Disconnected: return "device disconnected";
    case Kind::Transport: return sformat("transport error: {}", detail);
    case Kind::UnexpectedReply: return sformat("unexpected reply: {}", detail);
    case Kind::StateWriteNotApplied: return sformat("state write not applied (bytes {} differ)", detail);
    case Kind::Verification:
        return at.empty() ? sformat("verification failed at {}", detail)
                          : sformat("verification failed at {}: {}", at, detail);
    case Kind::FlashWrite: return sformat("flash write failed at 0x{}", detail);
    case Kind::StorageBus: return sformat("storage bus failure (commit status 0x{})", detail);
    case Kind::Bootloader:
        return "device is in bootloader mode; flash a firmware image to recover it (ampwirectl firmware recover)";
    case Kind::ModelMismatch: return sformat("model mismatch: {}", detail);
    case Kind::Unsupported: return sformat("unsupported: {}", detail);
    case Kind::Locked: return sformat("device is locked: {} is not allowed", protection_item_name(item));
    case Kind::NotFound: return sformat("device not found: {}", detail);
    case Kind::Io: return sformat("I/O error: {}", detail);
    }
    return detail;
}

bool loses_module(const Dsp3Error& error) {
    using enum Dsp3Error::Kind;
    return error.kind == NotResponding || error.kind == Disconnected || error.kind == Bootloader;
}

} // namespace korvel::dsp3
