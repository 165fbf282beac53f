#include "base/descriptor.h"
#include "base/format.h"
#include "base/json.h"
#include "base/language.h"
#include "base/log.h"
#include "base/scope_exit.h"
#include "base/unicode.h"
#include "platform/bug_report/report_service.h"
#include "platform/http.h"
#include "platform/updates/download_check.h"

#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace korvel::platform {
namespace {

const log::Target bug_report_log{"korvel::bug_report"};

constexpr std::string_view project_path = "bug-report-project.php";
constexpr std::uint64_t max_project_bytes = std::uint64_t{4} << 30;
constexpr std::uint64_t first_piece_bytes = 4 << 20;
constexpr std::uint64_t least_piece_bytes = 256 << 10;
constexpr std::size_t hash_block_bytes = 1 << 20;
constexpr int max_failures = 7;
constexpr int longest_pause_s = 5;
constexpr auto piece_timeout = std::chrono::seconds(120);

/// What the service answers to a piece.
struct PieceReply {
    std::uint64_t received = 0;
    bool complete = false;
    std::optional<std::string> error;
};

/// The reply from the first "{" of the body; a body that does not read counts as nothing received.
PieceReply read_piece_reply(std::string_view body) {
    const std::size_t start = body.find('{');
    if (start == std::string_view::npos)
        return {};
    const Result<Json> parsed = Json::parse(body.substr(start));
    if (!parsed || !parsed->object())
        return {};
    const Json& reply = *parsed;
    PieceReply read;
    if (reply.contains("received")) {
        const std::optional<std::uint64_t> received = reply["received"].natural();
        if (!received)
            return {};
        read.received = *received;
    }
    if (reply.contains("complete")) {
        const std::optional<bool> complete = reply["complete"].boolean();
        if (!complete)
            return {};
        read.complete = *complete;
    }
    if (const std::string* error = reply["error"].string())
        read.error = *error;
    return read;
}

Phrase project_write_error(const Phrase& error) {
    return phrase("the project could not be written: {}", "le projet n'a pas pu être écrit\u00a0: {}", error);
}

/// Of a failure in the system's words.
Phrase project_write_error(std::string_view error) {
    return project_write_error(Phrase::same(std::string(error)));
}

Phrase connection_failed(const Phrase& error) {
    return phrase("the connection failed: {}", "la connexion a échoué\u00a0: {}", error);
}

Phrase too_large() {
    return Phrase("the project is too large (over 4 GB)", "le projet est trop gros (plus de 4 Go)");
}

std::string hex_u64(std::uint64_t value) {
    return sformat("{:016x}", value);
}

/// The file's bytes from `offset`, at most `count` of them.
Result<std::string> read_piece(const Descriptor& file, std::uint64_t offset, std::uint64_t count) {
    std::string piece(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(file.get(), piece.data() + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(os_error_text(errno));
        if (got == 0)
            return fail("the file ends before byte {}", offset + done);
        done += static_cast<std::size_t>(got);
    }
    return piece;
}

Result<std::string> sha256_of_file(const Descriptor& file) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::string block(hash_block_bytes, '\0');
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(file.get(), block.data(), block.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(os_error_text(errno));
        if (got == 0)
            break;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(block.data()),
                                  static_cast<std::size_t>(got));
        offset += got;
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return lowercase_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

/// The upload of a written file, piece by piece, as the service's answers steer it.
UploadOutcome send_pieces(const BugReportService& service, const ProjectToAttach& project, const Descriptor& file,
                          std::uint64_t total, SharedSendStage& stage, const std::atomic<bool>& cancelled) {
    const Result<std::string> hash = sha256_of_file(file);
    if (!hash)
        return upload::NotSent{project_write_error(hash.error())};
    if (sodium_init() < 0)
        return upload::NotSent{connection_failed(
            Phrase("the random source could not be set up", "la source de hasard n'a pas pu être préparée"))};
    const std::string upload_id = hex_u64(random_u64()) + hex_u64(random_u64());
    const std::string url = bug_report_service_url(service, project_path);
    const HttpClient client{
        .user_agent = sformat("{}/{}", "Korvel", service.version), .timeout = piece_timeout, .cancelled = &cancelled};
    stage.set(send_stage::UploadingProject{0, total});
    bug_report_log(log::Level::Info, "Uploading the project with the bug report: {} bytes to {}", total, url);
    if (cancelled)
        return upload::Cancelled{};

    std::uint64_t offset = 0;
    std::uint64_t piece_bytes = first_piece_bytes;
    int failures = 0;
    // Counts a failed attempt and pauses after it; true when the upload is to stop.
    const auto failed_attempt = [&] {
        ++failures;
        service.pause(std::chrono::seconds(std::min(failures, longest_pause_s)));
        return cancelled || failures >= max_failures;
    };
    const auto gave_up = [&]() -> UploadOutcome {
        if (cancelled)
            return upload::Cancelled{};
        return upload::NotSent{connection_failed(Phrase("too many failed attempts", "trop de tentatives ont échoué"))};
    };
    while (true) {
        if (failures >= max_failures)
            return gave_up();
        Result<std::string> piece = read_piece(file, offset, std::min(piece_bytes, total - std::min(offset, total)));
        if (offset > total)
            piece = fail("the service names byte {} of a file of {}", offset, total);
        if (!piece)
            return upload::NotSent{project_write_error(piece.error())};
        const std::vector<FormField> form{
            {.name = "upload", .content = upload_id},
            {.name = "offset", .content = std::to_string(offset)},
            {.name = "total", .content = std::to_string(total)},
            {.name = "sha256", .content = *hash},
            {.name = "chunk",
             .content = std::move(*piece),
             .file_name = "piece",
             .content_type = "application/octet-stream"},
        };
        const PhraseResult<HttpAnswer> answer = post_form(client, url, form, sformat("{} {}", upload_id, offset));
        if (!answer) {
            bug_report_log(log::Level::Warn, "Project piece at {} not sent: {}", offset, answer.error().en);
            if (failed_attempt())
                return gave_up();
            continue;
        }
        const PieceReply reply = read_piece_reply(answer->body);
        switch (answer->status) {
        case 200: {
            const bool progressed = reply.received > offset;
            const std::uint64_t sent_from = offset;
            offset = reply.received;
            stage.set(send_stage::UploadingProject{reply.received, total});
            if (reply.complete) {
                bug_report_log(log::Level::Info, "Project uploaded with the bug report ({} bytes)", total);
                return UploadedProject{upload_id, project.name};
            }
            // An answer that takes nothing in is a failure like any other, lest the same piece go out for ever.
            if (progressed) {
                failures = 0;
            } else {
                bug_report_log(log::Level::Warn, "Project piece at {}: accepted without progress", sent_from);
                if (failed_attempt())
                    return gave_up();
                continue;
            }
            break;
        }
        case 409:
            ++failures;
            offset = std::min(reply.received, total);
            break;
        case 413: {
            // Halved from the piece that went, which at the end of a file is shorter than the usual one.
            const std::uint64_t sent_bytes = std::min(piece_bytes, total - std::min(offset, total));
            if (sent_bytes <= least_piece_bytes)
                return upload::NotSent{phrase("the server takes no piece of {} KiB (HTTP 413)",
                                              "le serveur ne prend aucun morceau de {} Kio (HTTP 413)",
                                              sent_bytes / 1024)};
            piece_bytes = sent_bytes / 2;
            break;
        }
        case 404:
            return upload::NotSent{Phrase("the server does not take projects yet", "le serveur ne reçoit pas encore de "
                                                                                   "projets")};
        case 422: return upload::NotSent{Phrase("it arrived damaged", "il est arrivé endommagé")};
        case 429:
            return upload::NotSent{
                Phrase("too many projects sent this hour", "trop de projets envoyés cette heure-ci")};
        case 507:
            return upload::NotSent{
                Phrase("the server has no room left for it", "le serveur n'a plus de place pour lui")};
        default:
            bug_report_log(log::Level::Warn, "Project piece at {}: HTTP {} {:?}", offset, answer->status,
                           to_valid_utf8(reply.error.value_or("")));
            if (answer->status < 500)
                return upload::NotSent{phrase("the server answered {}", "le serveur a répondu {}", answer->status)};
            if (failed_attempt())
                return gave_up();
            continue;
        }
        if (cancelled)
            return upload::Cancelled{};
    }
}

} // namespace

void SharedSendStage::set(BugReportSendStage next) {
    const std::scoped_lock lock(mutex);
    stage = next;
}

BugReportSendStage SharedSendStage::get() const {
    const std::scoped_lock lock(mutex);
    return stage;
}

UploadOutcome upload_project_for_report(const BugReportService& service, const ProjectToAttach& project,
                                        SharedSendStage& stage, const std::atomic<bool>& cancelled) {
    const auto outcome = [&]() -> UploadOutcome {
        // A folder of its own for each send, which no other user can reach into, removed with the file.
        std::string folder_name = (std::filesystem::temp_directory_path() / "korvel-bug-report-XXXXXX").string();
        if (::mkdtemp(folder_name.data()) == nullptr)
            return upload::NotSent{project_write_error(os_error_text(errno))};
        const std::filesystem::path folder = folder_name;
        const ScopeExit remove_folder([&] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        const std::filesystem::path path = folder / (hex_u64(random_u64()) + ".kvl");
        if (const PhraseStatus written = project.write(path); !written)
            return upload::NotSent{project_write_error(written.error())};
        if (cancelled)
            return upload::Cancelled{};
        std::error_code error;
        const std::uint64_t total = std::filesystem::file_size(path, error);
        if (error)
            return upload::NotSent{project_write_error(error.message())};
        if (total > max_project_bytes)
            return upload::NotSent{too_large()};
        Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file)
            return upload::NotSent{project_write_error(os_error_text(errno))};
        return send_pieces(service, project, file, total, stage, cancelled);
    }();
    if (const auto* not_sent = std::get_if<upload::NotSent>(&outcome))
        bug_report_log(log::Level::Warn, "Project not sent with the bug report: {}", not_sent->reason.en);
    return outcome;
}

} // namespace korvel::platform
