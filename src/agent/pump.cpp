#include "agent/pump.h"

#include "agent/tools/params.h"
#include "agent/tools/questions.h"
#include "agent/tools/quotes.h"
#include "app/korvel_app.h"
#include "base/ellipsis.h"
#include "base/format.h"
#include "base/log.h"
#include "base/thread.h"

#include <algorithm>
#include <iterator>

namespace korvel::agent {
namespace {

constexpr Duration follow_interval = std::chrono::milliseconds(100);
constexpr Duration just_after{1};
constexpr std::size_t max_client_name = 40;

/// The name that the client gives itself, on one short line: its line breaks, other controls and bidirectional
/// characters are written out, and its quotation marks become apostrophes, so that it cannot close the quotes around
/// it.
std::string client_name(std::string_view given) {
    std::string name = escape_invisible(given);
    for (const std::string_view quote :
         {"\u201C", "\u201D", "\u201E", "\u201F", "\u00AB", "\u00BB", "\u2039", "\u203A", "\""})
        for (std::size_t at = name.find(quote); at != std::string::npos; at = name.find(quote, at))
            name.replace(at, quote.size(), "'");
    const std::string words = join(split_words(name), " ");
    return words.empty() ? "Assistant" : truncate_with_ellipsis(words, max_client_name);
}

/// Runs a tool's code with English texts. A broken contract in it costs that request, and not the user's session.
template <class Outcome>
Outcome run_for_assistant(FunctionRef<Outcome()> work) {
    const EnglishScope english;
    std::optional<Outcome> outcome;
    if (const Status ran = run_guarded("assistant", [&] { outcome.emplace(work()); }); !ran)
        return Reply(fail("Korvel failed: {}", ran.error()));
    return std::move(*outcome);
}

} // namespace

RequestPump::RequestPump(app::KorvelApp& app, std::span<const Tool> tools, std::shared_ptr<Channel<LinkRequest>> inbox)
    : app_(app), tools_(tools), inbox_(std::move(inbox)) {}

RequestPump::~RequestPump() {
    inbox_->close();
    inbox_->drain();
}

void RequestPump::poll_assistant_requests() {
    const std::deque<LinkRequest> requests = inbox_->drain();
    // The clients that have gone are told once, and forgotten.
    std::erase_if(app_.assistant.clients, [&](const app::AssistantStatus::ClientRequest& known) {
        const bool ended = known.ended && known.ended->load();
        if (ended)
            log::info("[assistant] {}'s process has ended: it is no longer shown as connected", known.client);
        return ended || !known.there(app_.clock.now());
    });
    for (const LinkRequest& received : requests)
        app_.assistant.asked({client_name(received.request.client), app_.clock.now(), received.client_ended});

    if (pending_ && app_.clock.now() - pending_->asked_at > pump_time_limit)
        pending_.reset();
    if (pending_ && pending_->caller.sender.withdrawn()) {
        log::info("[assistant] {} withdrew its request: its question is taken down", pending_->caller.client);
        pending_.reset();
    }

    for (const LinkRequest& received : requests) {
        const Request& request = received.request;
        const std::string client = client_name(request.client);
        // The tool's name is not checked yet: it is logged as outside text.
        log::info("[assistant] {} asks {}", client, quoted_excerpt(escape_invisible(request.tool)));
        const ToolCall call{app_, client, request.params};
        const ClientFolderScope paths_from(request.folder);
        deliver(run_for_assistant<ToolOutcome>([&] { return dispatch_assistant_tool(request.tool, call, tools_); }),
                {received.sender, client, request.params, request.folder});
    }
    if (pending_)
        app_.request_frame(pending_->asked_at + pump_time_limit + just_after);
}

void RequestPump::after_commit() {
    for (FollowedJob& followed : std::exchange(followed_, {}))
        if (!settle(followed))
            followed_.push_back(std::move(followed));
    std::ranges::move(std::exchange(started_, {}), std::back_inserter(followed_));
    if (!followed_.empty())
        app_.request_frame(follow_interval);
}

void RequestPump::refuse_assistant_requests(std::string_view why) {
    for (const LinkRequest& received : inbox_->drain()) {
        const std::string client = client_name(received.request.client);
        app_.assistant.asked({client, app_.clock.now(), received.client_ended});
        log::info("[assistant] {} asks {}, which waits: {}", client,
                  quoted_excerpt(escape_invisible(received.request.tool)), why);
        received.sender.send(fail(escape_message(why)));
    }
}

void RequestPump::answer_question(bool allowed) {
    std::optional<PendingQuestion> asked = std::exchange(pending_, std::nullopt);
    if (!asked || asked->caller.sender.withdrawn())
        return;
    if (allowed)
        log::info("[assistant] the user allowed {}'s request", asked->caller.client);
    const ClientFolderScope paths_from(asked->caller.folder);
    deliver(run_for_assistant<ToolOutcome>([&] { return answered(std::move(asked->question), allowed); }),
            asked->caller);
}

/// Answers a job that has ended or has run out of time, or goes on with what it ended with; tells whether it ended.
bool RequestPump::settle(FollowedJob& followed) {
    const Duration elapsed = app_.clock.now() - followed.started_at;
    // Work that goes on later reads a path of the client's as the tool would have at once.
    const ClientFolderScope paths_from(followed.caller.folder);
    std::optional<ToolOutcome> outcome =
        run_for_assistant<std::optional<ToolOutcome>>([&] { return followed.job.poll(elapsed); });
    if (!outcome && elapsed > pump_time_limit)
        outcome.emplace(fail("The job did not end in time."));
    if (!outcome)
        return false;
    deliver(std::move(*outcome), followed.caller);
    return true;
}

void RequestPump::deliver(ToolOutcome outcome, const Caller& caller) {
    if (Reply* reply = std::get_if<Reply>(&outcome.value)) {
        // A refusal names the value that it refuses, and would send back the whole of a long one.
        if (!*reply) {
            const ClientFolderScope paths_from(caller.folder);
            *reply = std::unexpected(
                escape_reply(bound_quoted_arguments(std::move(reply->error()), caller.params), caller.params));
        } else
            **reply = escape_reply(std::move(**reply), caller.params);
        caller.sender.send(std::move(*reply));
    } else if (Follow* job = std::get_if<Follow>(&outcome.value))
        started_.push_back({caller, std::move(*job), app_.clock.now()});
    else if (pending_)
        caller.sender.send(
            fail("Korvel is waiting for the user's answer to an earlier request: wait for it, then ask again."));
    else {
        pending_.emplace(caller, shown_to_user(std::get<Question>(std::move(outcome.value)), caller.client),
                         app_.clock.now());
    }
    // This frame's windows were drawn before the tool ran.
    app_.request_frame();
}

} // namespace korvel::agent
