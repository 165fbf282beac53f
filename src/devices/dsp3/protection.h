#pragma once

#include "devices/dsp3/link_records.h"

/// Changing a module's password protection, with no secret reaching a log or an error.
namespace korvel::devices::dsp3 {

/// Writes the request's e-mail, then its items, then its password; returns the status read at the end.
Dsp3Result<StatusReport> apply_protection(Dsp3& client, const ProtectionRequest& request, const std::string& path);

/// Removes the password; returns the status read at the end.
Dsp3Result<StatusReport> clear_password(Dsp3& client, const std::string& path);

/// The error with every text that could quote a password or an e-mail replaced by a fixed one.
Dsp3Error redact_protection_error(Dsp3Error error);

} // namespace korvel::devices::dsp3
