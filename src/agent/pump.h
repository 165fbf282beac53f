#pragma once

#include "agent/link/protocol.h"
#include "agent/tool_table.h"
#include "app/assistant_status.h"
#include "base/channel.h"

#include <memory>

namespace korvel::agent {

/// The one way back to whoever waits for a reply. Dropping it unused tells them that none will come.
class ReplySender {
public:
    explicit ReplySender(std::shared_ptr<Channel<Reply>> channel)
        : channel_(channel.get(), [channel](auto*) { channel->close(); }) {}

    void send(Reply reply) const { channel_->send(std::move(reply)); }

    /// Whether whoever waited has stopped waiting: its client left, or cancelled the request.
    bool withdrawn() const { return channel_->is_closed(); }

private:
    std::shared_ptr<Channel<Reply>> channel_;
};

/// A request on its way to the interface thread.
struct LinkRequest {
    Request request;
    ReplySender sender;
    /// Set once the process that sent it has ended; null where it cannot be watched.
    std::shared_ptr<const app::ClientEnded> client_ended = nullptr;
};

/// Runs the assistant's requests on the interface thread, between the user's own actions. It never waits.
class RequestPump {
public:
    /// The application and the tools must outlive the pump. Requests already sent to `inbox` are run at its first
    /// poll, so that a link may listen before the application is built.
    explicit RequestPump(app::KorvelApp& app, std::span<const Tool> tools = tool_table(),
                         std::shared_ptr<Channel<LinkRequest>> inbox = std::make_shared<Channel<LinkRequest>>());
    RequestPump(const RequestPump&) = delete;
    RequestPump& operator=(const RequestPump&) = delete;
    ~RequestPump();

    /// Where any thread may send requests, for as long as the pump lives.
    const std::shared_ptr<Channel<LinkRequest>>& inbox() const { return inbox_; }

    /// Once per frame, among the windows: runs the new requests, whose edits the frame's commit then takes, and takes
    /// down a question that has expired or whose client has withdrawn its request.
    void poll_assistant_requests();

    /// Once per frame, after its commit and the engine's step have landed: goes on with the jobs that wait for what
    /// those took in, and answers the jobs that have ended. What they edit is taken by the next frame's commit. A job
    /// is first polled in the frame after the one that started it, once the windows have drawn what it asked for.
    void after_commit();

    /// Once per frame while the window cannot take requests: refuses each new one at once, saying why.
    void refuse_assistant_requests(std::string_view why);

    /// What the user is being asked, or null.
    const Question* question() const { return pending_ ? &pending_->question : nullptr; }

    /// Settles the pending question, if there is one.
    void answer_question(bool allowed);

private:
    /// Who waits for a reply, and what they asked with: a reply that comes later is bounded as the first would be.
    struct Caller {
        ReplySender sender;
        std::string client;
        Json params;
        std::string folder;
    };
    struct PendingQuestion {
        Caller caller;
        Question question;
        Instant asked_at;
    };
    struct FollowedJob {
        Caller caller;
        Follow job;
        Instant started_at;
    };

    bool settle(FollowedJob& followed);
    void deliver(ToolOutcome outcome, const Caller& caller);

    app::KorvelApp& app_;
    std::span<const Tool> tools_;
    std::shared_ptr<Channel<LinkRequest>> inbox_;
    std::optional<PendingQuestion> pending_;
    std::vector<FollowedJob> followed_;
    std::vector<FollowedJob> started_; ///< In this frame: followed from the next one.
};

} // namespace korvel::agent
