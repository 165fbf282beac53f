#pragma once

#include "base/language.h"
#include "platform/updates/version.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvel::platform {

/// The path of the manifest under the update service's address.
inline constexpr std::string_view update_manifest_path = "/updates/korvel/latest.json";

/// The build of this program that a manifest names among its targets.
inline constexpr std::string_view update_target = "linux-x86_64";

/// The largest download that is taken.
inline constexpr std::uint64_t max_update_bytes = std::uint64_t{2} << 30;

/// What a download of this target needs, and what it must turn out to be.
struct UpdateDownload {
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;    ///< 64 lowercase hexadecimal digits.
    std::string signature; ///< The detached Ed25519ph signature of the file, in Base64.

    bool operator==(const UpdateDownload&) const = default;
};

/// A version that the update service offers.
struct UpdateInfo {
    SemanticVersion version;
    std::optional<std::string> pub_date;
    std::optional<std::string> notes;       ///< Release notes, in the small grammar of `parse_release_notes`.
    std::optional<UpdateDownload> download; ///< None when the service has no build of this target.

    bool operator==(const UpdateInfo&) const = default;
};

/// Reads the manifest:
///
///     {"version": "1.8.0", "pub_date": "2026-03-01T10:00:00Z", "notes": "# New\n- ...",
///      "platforms": {"linux-x86_64": {"url": "https://...", "size": 1234, "sha256": "...", "signature": "..."}}}
PhraseResult<UpdateInfo> read_update_manifest(std::string_view text);

/// The address of the manifest of an update service, whose trailing slashes are dropped.
std::string update_manifest_url(std::string_view service);

} // namespace korvel::platform
