#pragma once

#include <string>

namespace korvel::project {

/// Where the maker's services are, and the key that signs the updates. The addresses lie under the reserved
/// ".invalid" domain until a build or the user sets them, so that a default copy never reaches a registrable host.
struct ServiceSettings {
    /// The update service; the manifest is "/updates/korvel/latest.json" under it. Empty: no checks.
    std::string update_service_url = "https://updates.korvel.invalid";
    /// The Ed25519 public key that signs the downloads, in Base64. Empty: updates are shown, never installed.
    std::string update_public_key;
    /// The bug-report service; reports go to "bug-report.php" under it.
    std::string bug_report_service_url = "https://reports.korvel.invalid/api/korvel";
    /// Where a report that could not be sent is to be mailed by hand.
    std::string support_email = "support@korvel.invalid";

    bool operator==(const ServiceSettings&) const = default;
};

} // namespace korvel::project
