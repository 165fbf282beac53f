#include "platform/updates/manifest.h"

#include "base/unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace korvel::platform {
namespace {

using Json = nlohmann::json;

Result<std::string> text_member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return fail("the update manifest has no text \"{}\"", key);
    return found->get<std::string>();
}

std::optional<std::string> optional_text(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

bool is_sha256(std::string_view text) {
    return text.size() == 64 &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<UpdateDownload> read_download(const Json& entry) {
    if (!entry.is_object())
        return fail("the update manifest's entry for {} is not an object", update_target);
    UpdateDownload download;
    Result<std::string> url = text_member(entry, "url");
    Result<std::string> sha256 = text_member(entry, "sha256");
    Result<std::string> signature = text_member(entry, "signature");
    if (!url || !sha256 || !signature)
        return std::unexpected(!url ? url.error() : !sha256 ? sha256.error() : signature.error());
    const auto size = entry.find("size");
    if (size == entry.end() || !size->is_number_unsigned())
        return fail("the update manifest gives no size of the download");
    download.url = std::move(*url);
    download.sha256 = std::move(*sha256);
    std::ranges::transform(download.sha256, download.sha256.begin(),
                           [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    download.signature = std::move(*signature);
    download.size = size->get<std::uint64_t>();
    if (!is_sha256(download.sha256))
        return fail("the update manifest's SHA-256 is not 64 hexadecimal digits");
    if (download.size == 0 || download.size > max_update_bytes)
        return fail("the update is {} bytes: Korvel takes downloads of 1 byte to 2 GiB", download.size);
    return download;
}

} // namespace

Result<UpdateInfo> read_update_manifest(std::string_view text) {
    if (!is_valid_utf8(text))
        return fail("the update manifest is not UTF-8 text");
    const Json manifest = Json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        return fail("the update manifest is not a JSON object");
    const Result<std::string> version_text = text_member(manifest, "version");
    if (!version_text)
        return std::unexpected(version_text.error());
    const std::optional<SemanticVersion> version = parse_semantic_version(*version_text);
    if (!version)
        return fail("the update manifest's version \"{}\" is not a semantic version", *version_text);
    UpdateInfo info{.version = *version,
                    .pub_date = optional_text(manifest, "pub_date"),
                    .notes = optional_text(manifest, "notes"),
                    .download = std::nullopt};
    if (const auto platforms = manifest.find("platforms"); platforms != manifest.end() && platforms->is_object())
        if (const auto entry = platforms->find(update_target); entry != platforms->end()) {
            Result<UpdateDownload> download = read_download(*entry);
            if (!download)
                return std::unexpected(download.error());
            info.download = std::move(*download);
        }
    return info;
}

std::string update_manifest_url(std::string_view service) {
    while (service.ends_with('/'))
        service.remove_suffix(1);
    return std::string(service) + std::string(update_manifest_path);
}

} // namespace korvel::platform
