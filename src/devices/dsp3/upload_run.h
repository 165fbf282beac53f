#pragma once

#include "devices/dsp3/upload_plan.h"

#include <deque>
#include <memory>

/// A send: one `Upload` job per module and preset, posted one at a time, ending with one message or at the first
/// failure.
namespace korvel::devices::dsp3 {

enum class MessageKind : std::uint8_t { Info, Success, Warning, Error };

struct WindowMessage {
    MessageKind kind = MessageKind::Info;
    Phrase text;
};

struct QueuedUpload {
    std::string key;
    std::string label;
    job::Upload job;
};

/// How the last send ended, for the assistant's wait.
struct UploadOutcome {
    Phrase text;
    bool success = false;
};

/// The send under way and what the last one left.
struct UploadState {
    UploadOptions options;
    std::vector<std::uint8_t> run_presets;
    std::vector<std::string> run_modules;
    std::deque<QueuedUpload> queue;
    std::vector<std::string> started;
    std::vector<Phrase> pending_remarks;
    std::vector<Phrase> last_remarks;
    std::size_t total = 0; ///< 0 when no send runs.
    std::optional<UploadOutcome> last_outcome;
    /// Held by a send that waits for the computations that change what it writes; it lapses once the send starts, or
    /// when what it waited for was dropped.
    std::weak_ptr<const void> waiting_send;

    /// Whether a send waits for the computations.
    bool waiting() const { return !waiting_send.expired(); }
    bool running() const { return total != 0 || waiting(); }
};

/// The ticked presets, ascending.
std::vector<std::uint8_t> selected_preset_numbers(const UploadOptions& options);

/// Queues the uploads of the planned modules into the presets, module by module.
void start_upload_run(UploadState& state, std::vector<PlannedModule> modules, std::vector<std::uint8_t> presets);

/// The next upload to post, and its module's key.
std::optional<std::pair<std::string, Dsp3Job>> next_upload_job(UploadState& state);

/// Ends the send when the link refused the job that `next_upload_job` gave.
void fail_upload_start(UploadState& state);

/// "Sending to {} ({}/{})…" while a send runs, and what it waits for before it starts.
std::optional<std::string> upload_progress_text(const UploadState& state);

/// Takes the outcome of a finished upload; the message that ends the send, if it ends.
std::optional<WindowMessage> handle_upload_outcome(UploadState& state, const std::string& key,
                                                   const JobOutcome& outcome, std::span<const Dsp3Device> devices);

/// Ends the send when a module that left still has queued uploads.
void stop_upload_on_disconnect(UploadState& state, const std::string& key);

} // namespace korvel::devices::dsp3
