#pragma once

#include "base/language.h"
#include "platform/updates/manifest.h"

#include <memory>
#include <string>

namespace korvel::platform {

/// What a release's signature covers before the bytes of its file: "Korvel 1.8.0 linux-x86_64" and a line feed. A
/// signature thus names the version and the build it was made for, and an old file offered as a newer version, or a
/// file of another system, does not verify.
std::string signed_release_header(const SemanticVersion& version);

/// Follows a download piece by piece, and then says whether it is the file that the manifest announced: its size, its
/// SHA-256 and its Ed25519ph signature under the public key, made over `signed_release_header` of the announced
/// version and the file. The whole file is never held in memory.
class DownloadCheck {
public:
    /// Refuses a key that is not the Base64 text of 32 bytes.
    static PhraseResult<DownloadCheck> start(std::string_view public_key_base64, const SemanticVersion& version);
    DownloadCheck(DownloadCheck&&) noexcept;
    DownloadCheck& operator=(DownloadCheck&&) noexcept;
    ~DownloadCheck();

    void add(std::string_view piece);
    std::uint64_t size() const;

    /// Success only when everything matches; otherwise what did not, in words for the user.
    PhraseStatus verify(const UpdateDownload& expected);

private:
    struct State;
    explicit DownloadCheck(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// The bytes as two lowercase hexadecimal digits each, most significant first.
std::string lowercase_hex(std::string_view bytes);

} // namespace korvel::platform
