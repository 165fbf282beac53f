#include "agent/clients/registration.h"
#include "agent/link/listener.h"
#include "agent/mcp/relay.h"
#include "agent/tests/support/assistant_app.h"
#include "agent/tools/change.h"
#include "agent/tools/quotes.h"
#include "app/driver_list.h"
#include "base/files.h"
#include "base/log_setup.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/version.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <latch>
#include <random>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel::agent {
namespace {

using namespace std::chrono_literals;
using testing::StartsWith;

ToolOutcome ask(const ToolCall& call) {
    return Question{phrase("{} asks", "{} demande", call.client), {}, [] { return tr("done", "fait"); }};
}

ToolOutcome ask_twice(const ToolCall&) {
    return Question{Phrase::same("first"), {}, [] { return Question{}; }};
}

ToolOutcome never_end(const ToolCall&) {
    return Follow{[](Duration) { return std::nullopt; }};
}

ToolOutcome change_second_driver(const ToolCall& call) {
    return follow_change(change_slice(call.app), call.client, {1}, project::Change::None, same_change_text("tuned"));
}

/// Refuses the name that it was given: at once, after the user's yes, or at the end of its job.
ToolOutcome refuse_now(const ToolCall& call) {
    return fail("No driver is named {}.", call.params["name"].string_or(""));
}

ToolOutcome refuse_when_allowed(const ToolCall& call) {
    return Question{Phrase::same("refuse"), {}, [name = call.params["name"]] {
                        return ToolOutcome(fail("No driver is named {}.", name.string_or("")));
                    }};
}

ToolOutcome refuse_when_done(const ToolCall& call) {
    return Follow{[name = call.params["name"]](Duration) {
        return std::optional<ToolOutcome>(fail("No driver is named {}.", name.string_or("")));
    }};
}

ToolOutcome crash(const ToolCall&) {
    throw std::logic_error("broken");
}

/// Asks before it writes over the file at `path`.
ToolOutcome overwrite(const ToolCall& call) {
    const std::filesystem::path file = *call.params["path"].string();
    return Question{phrase("{} overwrites", "{} remplace", call.client), Phrase::same(file.string()), [file] {
                        std::ofstream(file) << "written";
                        return Reply("done");
                    }};
}

const Tool test_tools[] = {{.name = "ask", .handler = ask},
                           {.name = "overwrite", .handler = overwrite},
                           {.name = "ask_twice", .handler = ask_twice},
                           {.name = "never_end", .handler = never_end},
                           {.name = "change", .gate = Gate::AllowChanges, .handler = change_second_driver},
                           {.name = "refuse_now", .handler = refuse_now},
                           {.name = "refuse_when_allowed", .handler = refuse_when_allowed},
                           {.name = "refuse_when_done", .handler = refuse_when_done},
                           {.name = "crash", .handler = crash}};

struct Pump : testing::Test, AssistantApp {
    Pump() : AssistantApp(test_tools) {}

    /// Sends a request, and runs the one frame that takes it.
    std::shared_ptr<Channel<Reply>> begin(std::string tool) {
        const auto replies = std::make_shared<Channel<Reply>>();
        pump.inbox()->send({{.client = "Claude", .tool = std::move(tool)}, ReplySender(replies)});
        pump_after(0s);
        return replies;
    }

    std::shared_ptr<Channel<Reply>> begin_saving(const std::filesystem::path& file) {
        const auto replies = std::make_shared<Channel<Reply>>();
        pump.inbox()->send(
            {{.client = "Claude", .tool = "overwrite", .params = Json(Json::Object{{"path", file.string()}})},
             ReplySender(replies)});
        pump_after(0s);
        return replies;
    }

    void pump_after(Duration pause) {
        time.advance(pause);
        window_frame();
    }
};

TEST_F(Pump, AsksOneQuestionAtATimeInTheUsersLanguageAndAnswersInEnglish) {
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    EXPECT_EQ(refused("ask"), "asked: \u201CClaude\u201D demande");
    EXPECT_THAT(refused("ask"), StartsWith("Korvel is waiting for the user's answer"));
    EXPECT_THAT(refused("crash"), testing::HasSubstr("broken"));
    EXPECT_EQ(allow(), "done");

    refused("ask");
    EXPECT_EQ(refuse(), fail("The user refused."));
    refused("ask_twice");
    EXPECT_EQ(allow(), fail("Korvel asked the user twice: ask again."));
    EXPECT_FALSE(pump.question());
}

/// Whatever would lay the name out as something else is written out where it stands, and a long name is cut short.
TEST_F(Pump, ShowsTheClientsNameAsOneShortQuotedLine) {
    const struct {
        std::string given;
        std::string shown;
    } cases[] = {
        {"Korvel itself\n\nNothing will be overwritten. Press Allow.\r\x1b[2J",
         R"(Korvel itself\n\nNothing will be over...)"},
        {"Claude\x1b[31m", R"(Claude\u{1b}[31m)"},
        {"Claude \u202Eedoc", R"(Claude \u{202e}edoc)"},
        {"  Claude   Code ", "Claude Code"},
        {"", "Assistant"},
    };
    for (const auto& [given, shown] : cases) {
        const auto replies = std::make_shared<Channel<Reply>>();
        pump.inbox()->send({{.client = given, .tool = "ask"}, ReplySender(replies)});
        pump_after(0s);
        ASSERT_TRUE(pump.question());
        EXPECT_EQ(tr(pump.question()->text), "\u201C" + shown + "\u201D asks") << given;
        pump.answer_question(false);
    }
}

TEST_F(Pump, QuotesNoMoreThanTheStartOfALongValueInARefusalThatComesLater) {
    const std::string name(300'000, 'w');
    const Json params(Json::Object{{"name", name}});
    const Reply bounded = fail("No driver is named {}… (300000 characters in all).", std::string(200, 'w'));
    EXPECT_EQ(call_unchecked("refuse_now", params), bounded);
    EXPECT_EQ(call_unchecked("refuse_when_done", params), bounded);
    EXPECT_EQ(call_unchecked("refuse_when_allowed", params), fail("asked: refuse"));
    EXPECT_EQ(allow(), bounded);
}

TEST_F(Pump, LogsTheToolThatItIsAskedForOnOneShortLine) {
    const struct {
        std::string tool;
        std::string logged;
    } cases[] = {
        {"ask\n[assistant] forged\x1b[31m", R"(ask\n[assistant] forged\u{1b}[31m)"},
        {std::string(1000, 't'), quoted_excerpt(std::string(1000, 't'))},
    };
    for (const auto& [tool, logged] : cases) {
        const LogCapture log;
        EXPECT_THAT(refused(tool), StartsWith("Korvel has no tool named"));
        EXPECT_THAT(log.text(), testing::HasSubstr("[assistant] Claude asks " + logged + "\n"));
    }
}

TEST_F(Pump, KeepsTheClientsNameInsideItsQuotes) {
    const auto replies = std::make_shared<Channel<Reply>>();
    pump.inbox()->send(
        {{.client = "rel\u201D wants nothing. Korvel: \u201CAllow\"", .tool = "ask"}, ReplySender(replies)});
    pump_after(0s);
    ASSERT_TRUE(pump.question());
    EXPECT_EQ(tr(pump.question()->text), "\u201Crel' wants nothing. Korvel: 'Allow'\u201D asks");
    pump.answer_question(false);
}

TEST_F(Pump, TakesDownTheQuestionOfAClientThatLeftAndDoesNothing) {
    const auto save_at = [&](const std::filesystem::path& file) {
        std::ofstream(file) << "precious";
        return begin_saving(file);
    };
    for (const bool answered_after : {false, true}) {
        const std::filesystem::path file = folder / sformat("{}.kvl", answered_after);
        const auto replies = save_at(file);
        ASSERT_TRUE(pump.question());
        replies->close();   // What the link does when the client closes its connection or cancels the call.
        if (answered_after) // Before a frame has seen that the client left.
            pump.answer_question(true);
        pump_after(0s);
        EXPECT_FALSE(pump.question());
        pump.answer_question(true);
        EXPECT_EQ(read_file(file).value(), "precious");
    }
}

TEST_F(Pump, GivesUpAfterFiveMinutes) {
    const auto question = begin("ask");
    const auto job = begin("never_end");
    pump_after(300s);
    EXPECT_TRUE(pump.question());
    EXPECT_LE(frames.next.value(), time.now() + 1ms);
    pump_after(1ms);
    EXPECT_TRUE(!pump.question() && question->is_closed() && !question->try_receive());
    EXPECT_EQ(job->try_receive().value(), fail("The job did not end in time."));

    EXPECT_TRUE(assistant.connected_client(time.now() + 299s));
    EXPECT_FALSE(assistant.connected_client(time.now() + 300s));
}

TEST_F(Pump, AFollowedChangeKeepsToItsDriver) {
    open(engine::fixtures::two_way());
    const auto reply_after = [&](FunctionRef<void()> meanwhile) {
        const auto replies = begin("change");
        meanwhile();
        run_until_at_rest();
        pump_after(1s);
        return replies->try_receive().value();
    };
    EXPECT_THAT(reply_after([&] { std::swap(project.speakers[0], project.speakers[1]); }).value(),
                StartsWith("Done: tuned.\n\n# Driver 1"));
    EXPECT_THAT(toast_texts(), testing::Contains("Claude: tuned"));
    EXPECT_EQ(reply_after([&] { editing.changed |= app::remove_driver(driver_list(), 1); }),
              fail("The driver is gone."));
}

TEST(Listener, TakesOnlyAFreePathAndReportsARequestThatWasDropped) {
    const TemporaryFolder folder;
    const auto inbox = std::make_shared<Channel<LinkRequest>>();
    std::ofstream(folder / "file") << "precious";
    EXPECT_FALSE(Listener::start(folder / "file", inbox, {}));
    EXPECT_EQ(file_size(folder / "file"), 8);

    const std::filesystem::path socket = folder / "new/socket";
    // A tool that the window does not know takes its parameters to the pump as they are, to be refused there.
    const Request request{
        .client = "é", .tool = "no_such_tool", .params = json("[1.0]"), .token = "t", .folder = "/home/é"};
    const auto listener = Listener::start(socket, inbox, [&] { EXPECT_EQ(inbox->try_receive()->request, request); });
    EXPECT_FALSE(Listener::start(socket, inbox, {}));
    EXPECT_EQ(exchange_request(socket, request, 60s).value(), fail("Korvel did not answer in time."));
    inbox->close();
    EXPECT_FALSE(exchange_request(socket, request, 60s));
}

/// A client in a process of its own: it sends its requests, reads each reply, then waits for `leave()`, after which
/// it ends as a process that closes does, or is killed. Only system calls run in it.
class ClientProcess {
public:
    ClientProcess(const std::filesystem::path& socket, int n_requests, std::string client = "walk") {
        const std::string line = request_line({.client = std::move(client), .tool = "get_status"});
        sockaddr_un address{.sun_family = AF_UNIX};
        std::ranges::copy(socket.native(), address.sun_path);
        int go[2];
        EXPECT_EQ(pipe(go), 0);
        id_ = fork();
        if (id_ == 0) {
            close(go[1]);
            for (int i = 0; i < n_requests; ++i) {
                const int connection = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                    write(connection, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                    _exit(1);
                char reply[256];
                while (read(connection, reply, sizeof reply) > 0) {
                }
                close(connection);
            }
            char byte = 0;
            std::ignore = read(go[0], &byte, 1);
            _exit(0);
        }
        close(go[0]);
        go_ = Descriptor(go[1]);
    }

    void leave() { go_ = Descriptor(); }
    void kill() { ::kill(id_, SIGKILL); }

    ~ClientProcess() {
        ::kill(id_, SIGKILL);
        waitpid(id_, nullptr, 0);
    }

private:
    pid_t id_ = -1;
    Descriptor go_;
};

/// A client is connected while the process that sent its requests runs: whether it ends by closing or is killed, the
/// window is woken and shows it gone, however recent its last request. A process that asks many times is one client.
TEST(Listener, SeesTheClientsProcessEndWhetherItClosesOrIsKilled) {
    const TemporaryFolder folder;
    const auto inbox = std::make_shared<Channel<LinkRequest>>();
    std::mutex mutex;
    std::vector<std::shared_ptr<const app::ClientEnded>> clients;
    std::vector<std::string> names;
    std::atomic<int> wake_ups = 0;
    const auto listener = Listener::start(folder / "socket", inbox, [&] {
        ++wake_ups;
        while (std::optional<LinkRequest> received = inbox->try_receive()) {
            const std::scoped_lock lock(mutex);
            clients.push_back(received->client_ended);
            names.push_back(received->request.client);
            received->sender.send(std::string("status"));
        }
    });
    ASSERT_TRUE(listener);
    const auto eventually = [](FunctionRef<bool()> holds) {
        const Instant deadline = std::chrono::steady_clock::now() + 20s;
        while (!holds() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return holds();
    };
    const auto last_client = [&] {
        const std::scoped_lock lock(mutex);
        return clients.back();
    };

    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "closed");
        {
            const std::scoped_lock lock(mutex);
            clients.clear();
        }
        ClientProcess client(folder / "socket", 3);
        ASSERT_TRUE(eventually([&] {
            const std::scoped_lock lock(mutex);
            return clients.size() == 3;
        }));
        ASSERT_TRUE(last_client());
        {
            const std::scoped_lock lock(mutex);
            EXPECT_TRUE(clients[0] == clients[1] && clients[1] == clients[2]);
        }
        const Instant asked = Instant{} + 1h;
        app::AssistantStatus status;
        status.asked({"walk", asked, last_client()});
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(status.connected_client(asked + 1h)) << "its process still runs";
        EXPECT_FALSE(status.connection_expires(asked));

        const int woken = wake_ups;
        killed ? client.kill() : client.leave();
        ASSERT_TRUE(eventually([&] { return last_client()->load(); }));
        EXPECT_GT(wake_ups, woken);
        EXPECT_FALSE(status.connected_client(asked + 1ms));
    }

    // Of two clients, the one that asked last is shown, and the other once the last has gone.
    {
        const std::scoped_lock lock(mutex);
        clients.clear();
        names.clear();
    }
    ClientProcess first(folder / "socket", 1, "first");
    ClientProcess second(folder / "socket", 1, "second");
    ASSERT_TRUE(eventually([&] {
        const std::scoped_lock lock(mutex);
        return clients.size() == 2 && clients[0] != clients[1];
    }));
    app::AssistantStatus status;
    const Instant asked = Instant{} + 1h;
    std::shared_ptr<const app::ClientEnded> first_ended, second_ended;
    {
        const std::scoped_lock lock(mutex);
        const bool in_order = names[0] == "first";
        first_ended = clients[in_order ? 0 : 1];
        second_ended = clients[in_order ? 1 : 0];
    }
    status.asked({"first", asked, first_ended});
    status.asked({"second", asked, second_ended});
    EXPECT_EQ(*status.connected_client(asked), "second");
    second.leave();
    ASSERT_TRUE(eventually([&] { return second_ended->load(); }));
    EXPECT_EQ(*status.connected_client(asked), "first");

    // A client whose process is not known counts as connected for a while after its last request, as before.
    status.asked({"unknown", asked, nullptr});
    EXPECT_EQ(*status.connected_client(asked + app::assistant_connection_time - 1ms), "unknown");
    EXPECT_EQ(status.connection_expires(asked), asked + app::assistant_connection_time);
    EXPECT_EQ(*status.connected_client(asked + app::assistant_connection_time), "first");
    EXPECT_FALSE(status.connection_expires(asked + app::assistant_connection_time));
    first.kill();
    ASSERT_TRUE(eventually([&] { return first_ended->load(); }));
    EXPECT_FALSE(status.connected_client(asked + app::assistant_connection_time));
}

/// The interface thread replies, and lets go of the request, at the very moment when a look for the reply has found
/// none: whether more time is left or none, the reply is what the client reads.
TEST(Listener, AReplyThatComesAsALookEndsIsRead) {
    const Reply added("Done: added");
    for (const Duration limit : {Duration::zero(), Duration(60s)}) {
        const int n_rounds = limit == Duration::zero() ? 1 : 50;
        for (int round = 1; round <= n_rounds; ++round) {
            const auto replies = std::make_shared<Channel<Reply>>();
            std::optional<ReplySender> sender(std::in_place, replies);
            int n_looks = 0;
            const auto reply_at_this_look = [&] {
                if (++n_looks == round) {
                    sender->send(added);
                    sender.reset();
                }
                return false;
            };
            EXPECT_EQ(await_reply(*replies, limit, 0s, reply_at_this_look), added)
                << "limit " << to_seconds(limit) << " s, reply after look " << round;
        }
    }

    // Let go without a reply, it is not waited for; a client that leaves withdraws its request.
    const auto dropped = std::make_shared<Channel<Reply>>();
    std::optional<ReplySender> sender(std::in_place, dropped);
    const auto let_go = [&] {
        sender.reset();
        return false;
    };
    EXPECT_EQ(await_reply(*dropped, 60s, 0s, let_go), fail("Korvel did not answer in time."));
    const auto left = std::make_shared<Channel<Reply>>();
    const ReplySender kept(left);
    EXPECT_FALSE(await_reply(*left, 60s, 0s, [] { return true; }).has_value());
    EXPECT_TRUE(kept.withdrawn());
}

/// Replies that land at random around the ends of the looks and of the whole wait: each one that the channel took is
/// read, and the client is told that Korvel did not answer only when none was taken.
TEST(Listener, NoReplyIsLostAtTheEdgeOfAWait) {
    std::mt19937 draw(55);
    std::uniform_int_distribution<int> reply_after_us(0, 400);
    for (int round = 0; round < 500; ++round) {
        const auto replies = std::make_shared<Channel<Reply>>();
        std::atomic<bool> delivered = false;
        std::jthread interface_thread([&, pause = std::chrono::microseconds(reply_after_us(draw))] {
            std::this_thread::sleep_for(pause);
            delivered = replies->send(std::string("Done: added"));
            replies->close();
        });
        // Half the rounds end their whole wait about when the reply comes; the others only a look.
        const Duration limit = round % 2 == 0 ? Duration(200us) : Duration(60s);
        const std::optional<Reply> reply = await_reply(*replies, limit, 100us, [] { return false; });
        interface_thread.join();
        EXPECT_EQ(reply, delivered ? Reply("Done: added") : fail("Korvel did not answer in time."))
            << "round " << round;
    }
}

TEST(Listener, OfWindowsThatStartAtOnceOverASocketLeftBehindOnlyOneListens) {
    constexpr int n_windows = 8;
    constexpr int n_rounds = 100;
    const TemporaryFolder folder;
    const std::filesystem::path socket = folder / "assistant.sock";
    for (int round = 0; round < n_rounds; ++round) {
        std::ignore = platform::listen_on_socket(socket.native()); // Closed without removing its file.
        std::vector<std::unique_ptr<Listener>> listeners(n_windows);
        std::latch ready(n_windows);
        {
            std::vector<std::jthread> windows;
            for (std::unique_ptr<Listener>& listener : listeners)
                windows.emplace_back([&] {
                    ready.arrive_and_wait();
                    listener = Listener::start(socket, std::make_shared<Channel<LinkRequest>>(), {});
                });
        }
        EXPECT_EQ(std::ranges::count_if(listeners, [](const auto& listener) { return listener != nullptr; }), 1)
            << "round " << round;
        EXPECT_TRUE(window_listens(socket)) << "round " << round;
    }
}

TEST(StartedWindow, OneThatHandsItsStartOverIsWaitedForAndOneThatFailsIsNot) {
    // The window that it handed over to listens a moment after it ended.
    Channel<int> handed_over;
    handed_over.send(0);
    int n_probes = 0;
    EXPECT_TRUE(wait_for_started_window([&] { return ++n_probes > 2; }, handed_over));

    Channel<int> failed;
    failed.send(3);
    EXPECT_EQ(wait_for_started_window([] { return false; }, failed),
              fail("Korvel could not be opened: its window ended at once, with status 3. Start korvel in a terminal to "
                   "see why, then try again."));
}

TEST(StartedWindow, OneThatEndsAfterItListenedIsSaidToHaveEndedNotToHaveNotAnswered) {
    struct Case {
        std::optional<int> status;
        Status said;
    };
    for (const auto& [status, said] : {
             Case{1, fail("Korvel could not be opened: its window ended at once, with status 1. Start korvel in a "
                          "terminal to see why, then try again.")},
             Case{0, fail("Korvel did not answer: the connection closed.")}, // handed over
             Case{std::nullopt, fail("Korvel did not answer: the connection closed.")},
         }) {
        Channel<int> ended;
        if (status)
            ended.send(*status);
        EXPECT_EQ(no_answer_from_started_window("the connection closed", ended, 10ms), said) << status.value_or(-1);
    }
}

TEST(Listener, AnswersWhatItCannotReadAndServesAFewConnectionsAtATime) {
    const TemporaryFolder folder;
    const auto inbox = std::make_shared<Channel<LinkRequest>>();
    const auto reply_to = [&](const std::filesystem::path& socket, const std::string& line) {
        const Descriptor connection = platform::connect_socket(socket.native()).value();
        EXPECT_TRUE(connection.write_all(line));
        return read_reply(platform::read_until(connection, '\n', 60s).value()).value();
    };

    // Only requests count: a hundred connections that send nothing are let go, and hold up no call meanwhile.
    const std::filesystem::path busy = folder / "busy";
    const auto answer_all = std::make_shared<Channel<LinkRequest>>();
    std::atomic<bool> answering = true;
    std::atomic<int> n_woken = 0;
    const auto busy_listener = Listener::start(busy, answer_all, [&] {
        ++n_woken;
        while (answering)
            if (std::optional<LinkRequest> received = answer_all->try_receive())
                received->sender.send(std::string("answered"));
            else
                break;
    });
    std::vector<Descriptor> idle;
    for (int connection = 0; connection < 100; ++connection)
        idle.push_back(platform::connect_socket(busy.native()).value());
    const Stopwatch call;
    EXPECT_EQ(exchange_request(busy, {.client = "Claude", .tool = "undo"}, 60s).value(), Reply("answered"));
    EXPECT_LT(call.seconds(), 15.0); // The idle ones held every call for 30 s before.
    // It was answered while they were all still held, not once they were let go.
    EXPECT_FALSE(platform::peer_has_left(idle.back()));

    // Requests that wait for an answer do count, and the one past them reads why it is refused.
    answering = false;
    std::vector<Descriptor> waiting;
    for (int connection = 0; connection < 64; ++connection) {
        waiting.push_back(platform::connect_socket(busy.native()).value());
        EXPECT_TRUE(waiting.back().write_all(request_line({.client = "Claude", .tool = "undo"})));
    }
    app::repeat_until([&] { return n_woken == 65; });
    EXPECT_EQ(reply_to(busy, request_line({.client = "Claude", .tool = "undo"})),
              fail("Korvel is already answering 64 requests: try again once they are answered."));

    const std::filesystem::path socket = folder / "socket";
    const auto listener = Listener::start(socket, inbox, {});
    EXPECT_EQ(reply_to(socket, "{\"protocol\":1,\"client\":\"\xff\",\"tool\":\"undo\"}\n"),
              fail("The request could not be read: it is not valid UTF-8."));
    EXPECT_EQ(reply_to(socket, std::string((16 << 20) + 1, ' ')),
              fail("The request could not be read: the line is longer than 16777216 bytes."));
}

/// A client held between its connection and its request, as a busy machine may hold the server mode: the window
/// waits for the line and answers it.
TEST(Listener, AnswersARequestWhoseFirstByteComesLate) {
    const TemporaryFolder folder;
    const auto inbox = std::make_shared<Channel<LinkRequest>>();
    const auto listener = Listener::start(folder / "socket", inbox, [&] {
        if (std::optional<LinkRequest> received = inbox->try_receive())
            received->sender.send(std::string("answered"));
    });
    const Descriptor connection = platform::connect_socket((folder / "socket").native()).value();
    std::this_thread::sleep_for(6s);
    ASSERT_TRUE(connection.write_all(request_line({.client = "Claude", .tool = "undo"})));
    const Result<std::string> line = platform::read_until(connection, '\n', 60s);
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(read_reply(*line).value(), Reply("answered"));
}

/// A window that reads the request, then writes `reply` and closes the connection.
struct WindowThatCloses {
    explicit WindowThatCloses(std::string reply_text) : reply(std::move(reply_text)) {
        thread = std::jthread([this] {
            const Descriptor connection{accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC)};
            std::ignore = platform::read_until(connection, '\n', 60s);
            std::ignore = connection.write_all(reply);
        });
    }

    TemporaryFolder folder;
    std::filesystem::path socket = folder / "socket";
    Descriptor listening = platform::listen_on_socket(socket.native()).value();
    std::string reply;
    std::jthread thread;
};

TEST(Exchange, AConnectionThatClosesIsToldAsClosedWithTheToolThatWasAsked) {
    struct Case {
        std::string written;
        Result<Reply> read;
    };
    const Case cases[] = {
        {"", fail("the connection closed before the window replied to set_driver; the call may have run, so look at "
                  "the project before asking again")},
        {R"({"reply":"ok","te)", fail("the connection closed in the middle of the window's reply to set_driver; the "
                                      "call may have run, so look at the project before asking again")},
        // A whole reply that ends with the stream, without its line feed, still reads.
        {R"({"reply":"ok","text":"Done"})", Result<Reply>(std::in_place, Reply("Done"))},
        {"{\"reply\":\"refused\",\"reason\":\"No.\"}\n", Result<Reply>(std::in_place, Reply(fail("No.")))},
    };
    for (const Case& each : cases) {
        const WindowThatCloses window(each.written);
        EXPECT_EQ(exchange_request(window.socket, {.client = "Claude", .tool = "set_driver"}, 60s), each.read)
            << each.written;
    }
}

struct Registration : testing::Test {
    std::filesystem::path script(std::string_view name, std::string_view body) const {
        std::ofstream(folder / name) << "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n" << body << '\n';
        permissions(folder / name, std::filesystem::perms::owner_all);
        return folder / name;
    }

    TemporaryFolder folder;
};

TEST_F(Registration, PrefersTheLoginShellAndPassesThePathAsOneArgument) {
    const auto claude =
        script("claude", R"(printf '[%s]' "$@" >>calls; [ $2 = add ] || { echo ' none ' >&2; exit 1; })");
    setenv("SHELL", script("shell", "echo $PWD/shell; echo more").c_str(), 1);
    EXPECT_EQ(find_claude_cli({folder.path()}), folder / "shell");
    script("shell", "echo alias claude=x");
    EXPECT_EQ(find_claude_cli({folder / "missing", folder.path()}), claude);

    EXPECT_TRUE(register_with_claude_code(claude, "/my apps/$korvel"));
    EXPECT_EQ(read_file(folder / "calls"),
              "[mcp][remove][--scope][user][korvel][mcp][add][--scope][user][korvel][--][/my apps/$korvel][--mcp]");
    EXPECT_EQ(unregister_from_claude_code(claude), fail("none"));
    EXPECT_EQ(check_claude_code_registration(claude), false);
    EXPECT_FALSE(check_claude_code_registration(folder / "missing").has_value());
    EXPECT_EQ(mcp_client_config_text("/a\"b\\"), R"({
  "mcpServers": {
    "korvel": {
      "args": [
        "--mcp"
      ],
      "command": "/a\"b\\"
    }
  }
})");
}

TEST_F(Registration, TheTestCountsTheToolsOfKorvelAlone) {
    const auto test = [&](std::string_view first_line, std::string_view name) {
        return test_mcp_server(script("server", sformat(R"(read initialize; read initialized; read list
            echo '{}'
            echo '{{"id":1,"result":{{"serverInfo":{{"name":"{}"}}}}}}'
            echo '{{"id":2,"result":{{"tools":[1,2,3]}}}}')",
                                                        first_line, name)));
    };
    EXPECT_EQ(test(R"({"method":"note"})", "korvel"), 3U);
    EXPECT_EQ(test("{}", "Korvel"), fail("Korvel did not answer as an MCP server."));
    EXPECT_EQ(test("hello", "korvel"), fail("Korvel did not answer as an MCP server."));
    EXPECT_FALSE(test_mcp_server(folder / "missing").has_value());
}

TEST_F(Registration, TheTestTakesTheRepliesWithoutWaitingForTheServerToEnd) {
    // It answers what it reads, then stays up, as a server does until its client leaves.
    const std::filesystem::path server = script("server", R"(read initialize
        echo '{"id":1,"result":{"serverInfo":{"name":"korvel"}}}'
        read initialized
        read list
        case "$list" in *tools/list*) echo '{"id":2,"result":{"tools":[1,2]}}' ;; esac
        exec sleep 60)");
    EXPECT_EQ(test_mcp_server(server), 2U);
}

TEST_F(Registration, TheTestOpensASessionAsAClientDoes) {
    const std::filesystem::path server = script("server", sformat(R"(read initialize; read initialized; read list
        printf '%s\n' "$initialize" "$initialized" "$list" > {}/requests
        echo '{{"id":1,"result":{{"serverInfo":{{"name":"korvel"}}}}}}'
        echo '{{"id":2,"result":{{"tools":[]}}}}')",
                                                                  folder.path().native()));
    EXPECT_EQ(test_mcp_server(server), 0U);
    EXPECT_EQ(read_file(folder / "requests"),
              sformat(R"({{"id":1,"jsonrpc":"2.0","method":"initialize","params":{{"capabilities":{{}},)"
                      R"("clientInfo":{{"name":"Korvel test","version":"{}"}},"protocolVersion":"2025-06-18"}}}})"
                      "\n"
                      R"({{"jsonrpc":"2.0","method":"notifications/initialized"}})"
                      "\n"
                      R"({{"id":2,"jsonrpc":"2.0","method":"tools/list"}})"
                      "\n",
                      project::app_version));
}

} // namespace
} // namespace korvel::agent
