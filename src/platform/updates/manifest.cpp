#include "platform/updates/manifest.h"

#include "base/json.h"
#include "base/language.h"
#include "base/unicode.h"

#include <algorithm>

namespace korvel::platform {
namespace {

PhraseResult<std::string> text_member(const Json& object, std::string_view key) {
    if (const std::string* text = object[key].string())
        return *text;
    return fail(phrase("the update manifest has no text \"{}\"",
                       "le manifeste de mise à jour n'a pas de texte «\u00a0{}\u00a0»", key));
}

std::optional<std::string> optional_text(const Json& object, std::string_view key) {
    if (const std::string* text = object[key].string())
        return *text;
    return std::nullopt;
}

bool is_sha256(std::string_view text) {
    return text.size() == 64 &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

PhraseResult<UpdateDownload> read_download(const Json& entry) {
    if (!entry.object())
        return fail(phrase("the update manifest's entry for {} is not an object",
                           "l'entrée {} du manifeste de mise à jour n'est pas un objet", update_target));
    UpdateDownload download;
    PhraseResult<std::string> url = text_member(entry, "url");
    PhraseResult<std::string> sha256 = text_member(entry, "sha256");
    PhraseResult<std::string> signature = text_member(entry, "signature");
    if (!url || !sha256 || !signature)
        return std::unexpected(!url ? url.error() : !sha256 ? sha256.error() : signature.error());
    const std::optional<std::uint64_t> size = entry["size"].natural();
    if (!size)
        return fail(Text{"the update manifest gives no size of the download",
                         "le manifeste de mise à jour ne donne pas la taille du téléchargement"});
    download.url = std::move(*url);
    download.sha256 = std::move(*sha256);
    std::ranges::transform(download.sha256, download.sha256.begin(),
                           [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    download.signature = std::move(*signature);
    download.size = *size;
    if (!is_sha256(download.sha256))
        return fail(Text{"the update manifest's SHA-256 is not 64 hexadecimal digits",
                         "le SHA-256 du manifeste de mise à jour n'est pas fait de 64 chiffres hexadécimaux"});
    if (download.size == 0 || download.size > max_update_bytes)
        return fail(phrase("the update is {} bytes: Korvel takes downloads of 1 byte to 2 GiB",
                           "la mise à jour fait {} octets\u00a0: Korvel accepte des téléchargements de 1 octet à 2 Gio",
                           download.size));
    return download;
}

} // namespace

PhraseResult<UpdateInfo> read_update_manifest(std::string_view text) {
    if (!is_valid_utf8(text))
        return fail(
            Text{"the update manifest is not UTF-8 text", "le manifeste de mise à jour n'est pas du texte UTF-8"});
    const Result<Json> parsed = Json::parse(text);
    if (!parsed || !parsed->object())
        return fail(
            Text{"the update manifest is not a JSON object", "le manifeste de mise à jour n'est pas un objet JSON"});
    const Json& manifest = *parsed;
    const PhraseResult<std::string> version_text = text_member(manifest, "version");
    if (!version_text)
        return std::unexpected(version_text.error());
    const std::optional<SemanticVersion> version = parse_semantic_version(*version_text);
    if (!version)
        return fail(phrase("the update manifest's version \"{}\" is not a semantic version",
                           "la version «\u00a0{}\u00a0» du manifeste de mise à jour n'est pas une version sémantique",
                           escape_controls(*version_text)));
    UpdateInfo info{.version = *version,
                    .pub_date = optional_text(manifest, "pub_date"),
                    .notes = optional_text(manifest, "notes"),
                    .download = std::nullopt};
    if (const Json& platforms = manifest["platforms"]; platforms.contains(update_target)) {
        PhraseResult<UpdateDownload> download = read_download(platforms[update_target]);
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
