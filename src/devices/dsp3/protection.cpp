#include "devices/dsp3/protection.h"

#include "base/log.h"

#include <algorithm>

namespace korvel::devices::dsp3 {

namespace {

bool printable_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 32 && byte <= 126;
    });
}

} // namespace

Dsp3Error redact_protection_error(Dsp3Error error) {
    using K = Dsp3Error::Kind;
    switch (error.kind) {
    case K::OutOfRange:
    case K::InvalidArgument: return {K::InvalidArgument, "a password or an e-mail address the device cannot store"};
    case K::Verification:
        // The detail quotes what was written and read back; only the fact stays, with what was being verified.
        error.detail = "not stored as written";
        return error;
    case K::StateWriteNotApplied: return {K::Verification, "not stored as written"};
    default: return error;
    }
}

Dsp3Result<StatusReport> apply_protection(Dsp3& client, const ProtectionRequest& request, const std::string& path) {
    if (request.password &&
        (request.password->empty() || request.password->size() > 16 || !printable_ascii(*request.password)))
        return fail(Dsp3Error::invalid("the password must have 1 to 16 printable ASCII characters"));
    if (request.recovery_email && (request.recovery_email->size() > 55 || !printable_ascii(*request.recovery_email)))
        return fail(Dsp3Error::invalid("the recovery e-mail must have at most 55 printable ASCII characters"));

    auto state = client.read_protection();
    if (!state)
        return fail(state.error());
    if (state->password_set && !state->unlocked)
        return fail(Dsp3Error::locked(ProtectionItem::DeviceSettings));

    if (request.recovery_email) {
        if (auto written = client.set_recovery_email(*request.recovery_email); !written)
            return fail(redact_protection_error(written.error()));
        log::info("[dsp3] recovery e-mail of {} written", path);
    }
    if (request.allowed) {
        if (auto written = client.set_allowed_items(*request.allowed); !written)
            return fail(written.error());
        log::info("[dsp3] items allowed without the password on {}: 0x{:04X}", path, *request.allowed);
    }
    if (request.password) {
        if (auto written = client.set_password(*request.password); !written)
            return fail(redact_protection_error(written.error()));
        log::info("[dsp3] password of {} set", path);
    }
    return client.read_status();
}

Dsp3Result<StatusReport> clear_password(Dsp3& client, const std::string& path) {
    if (auto cleared = client.password_clear(); !cleared)
        return fail(cleared.error());
    log::info("[dsp3] password of {} cleared", path);
    return client.read_status();
}

} // namespace korvel::devices::dsp3
