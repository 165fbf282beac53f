// A monkey: from a seed, it clicks, drags, types, undoes and calls the assistant's tools on a measured two-way
// loudspeaker, and checks that nothing throws and that the project still saves and reads back the same.
//
//     KORVEL_MONKEY_SEED=7 KORVEL_MONKEY_STEPS=100000 KORVEL_MONKEY_LOG=1 (one command)
//         build/asan/tests/ui_tests --gtest_filter='Monkey.*'
//
// Without those variables it takes a short run of a fixed seed. KORVEL_MONKEY_CHECK_EVERY sets how many steps lie
// between two checks of the saved project. A failure names the seed, the step and the last actions before it.

#include "agent/pump.h"
#include "agent/tools/arguments.h"
#include "base/format.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/file/project_file.h"
#include "ui/tests/support/test_window.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <optional>
#include <random>

namespace korvel::ui {
namespace {

using agent::Kind;

std::uint64_t setting(const char* variable, std::uint64_t fallback) {
    const char* text = std::getenv(variable);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class Monkey {
public:
    explicit Monkey(std::uint64_t seed) : random_(seed) {}

    /// From now on the monkey plays with this window.
    void use(TestWindow& korvel) { korvel_ = &korvel; }

    /// Takes one action, and says which.
    std::string step() {
        switch (pick(0, 99) / 10) {
        case 0:
        case 1:
        case 2: return click_widget();
        case 3: return click_somewhere();
        case 4: return drag();
        case 5: return keyboard();
        case 6: return type();
        case 7: return undo_or_redo();
        case 8: return call_tool();
        default: return other_window();
        }
    }

    /// Lets some time pass, as between two actions of a person.
    void wait() {
        korvel_->advance(std::uniform_real_distribution(0.0, 0.4)(random_));
        answers_.clear();
    }

private:
    std::uint64_t pick(std::uint64_t low, std::uint64_t high) {
        return std::uniform_int_distribution<std::uint64_t>(low, high)(random_);
    }

    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

    gui::Vec2 somewhere() {
        const gui::Vec2 size = korvel_->window_size();
        return {std::uniform_real_distribution(0.0f, size.x)(random_),
                std::uniform_real_distribution(0.0f, size.y)(random_)};
    }

    gui::MouseButton button() { return chance(0.85) ? gui::MouseButton::Primary : gui::MouseButton::Secondary; }

    gui::Modifiers modifiers() { return {.ctrl = chance(0.15), .shift = chance(0.15), .alt = chance(0.05)}; }

    std::string click_widget() {
        std::vector<gui::Widget> shown;
        for (gui::Widget& widget : korvel_->widgets())
            if (widget.window == korvel_->window_in_use() && widget.clip.max.x > widget.clip.min.x &&
                widget.clip.max.y > widget.clip.min.y)
                shown.push_back(std::move(widget));
        if (shown.empty())
            return click_somewhere();
        const gui::Widget& widget = shown[pick(0, shown.size() - 1)];
        const gui::Rect visible{
            {std::max(widget.rect.min.x, widget.clip.min.x), std::max(widget.rect.min.y, widget.clip.min.y)},
            {std::min(widget.rect.max.x, widget.clip.max.x), std::min(widget.rect.max.y, widget.clip.max.y)}};
        const gui::MouseButton pressed = button();
        if (chance(0.1))
            korvel_->double_click_at(visible.center());
        else
            korvel_->click_at(visible.center(), pressed);
        return sformat("click on '{}' '{}'", widget.label, widget.value);
    }

    std::string click_somewhere() {
        const gui::Vec2 at = somewhere();
        korvel_->hold(modifiers());
        korvel_->click_at(at, button());
        korvel_->hold({});
        return sformat("click at {} {}", at.x, at.y);
    }

    std::string drag() {
        const gui::Vec2 from = somewhere();
        if (chance(0.3)) {
            const gui::Vec2 notches{0, std::uniform_real_distribution(-3.0f, 3.0f)(random_)};
            korvel_->move_to(from);
            korvel_->hold(modifiers());
            korvel_->wheel(notches);
            korvel_->hold({});
            return sformat("wheel {} at {} {}", notches.y, from.x, from.y);
        }
        const gui::Vec2 to = chance(0.5) ? somewhere()
                                         : from + gui::Vec2{std::uniform_real_distribution(-40.0f, 40.0f)(random_),
                                                            std::uniform_real_distribution(-40.0f, 40.0f)(random_)};
        korvel_->drag(from, to, button());
        return sformat("drag from {} {} to {} {}", from.x, from.y, to.x, to.y);
    }

    std::string keyboard() {
        static constexpr std::array keys{
            gui::Key::Enter,  gui::Key::Escape, gui::Key::Tab,      gui::Key::Backspace, gui::Key::Delete,
            gui::Key::Left,   gui::Key::Right,  gui::Key::Up,       gui::Key::Down,      gui::Key::Home,
            gui::Key::End,    gui::Key::PageUp, gui::Key::PageDown, gui::Key::F1,        gui::Key::Space,
            gui::Key::Plus,   gui::Key::Minus,  gui::Key::Period,   gui::Key::Comma,     gui::Key::Digit0,
            gui::Key::Digit5, gui::Key::A,      gui::Key::C,        gui::Key::E,         gui::Key::N,
            gui::Key::O,      gui::Key::S,      gui::Key::V,        gui::Key::W,         gui::Key::X,
        };
        const gui::Key key = keys[pick(0, keys.size() - 1)];
        const gui::Modifiers held = modifiers();
        korvel_->key(key, held);
        return sformat("key {}{}{}{}", held.ctrl ? "ctrl+" : "", held.shift ? "shift+" : "", held.alt ? "alt+" : "",
                       static_cast<int>(key));
    }

    std::string type() {
        static constexpr std::array<std::string_view, 12> texts{"0",   "-3",  "2000",   "1e9", "0.5",  "-1e-300",
                                                                "nan", "abc", "Woofer", "é 🔊", "12,5", "999999999999"};
        const std::string_view text = texts[pick(0, texts.size() - 1)];
        korvel_->type(text);
        if (chance(0.5))
            korvel_->key(gui::Key::Enter);
        return sformat("type '{}'", text);
    }

    std::string undo_or_redo() {
        const bool redo = chance(0.4);
        korvel_->key(gui::Key::Z, {.ctrl = true, .shift = redo});
        return redo ? "redo" : "undo";
    }

    std::string other_window() {
        const std::vector<std::string> titles = korvel_->window_titles();
        if (titles.size() > 1 && chance(0.3)) {
            korvel_->close_window();
            return "close the window in use";
        }
        const std::string& title = titles[pick(0, titles.size() - 1)];
        korvel_->use_window_titled(title);
        return sformat("use the window '{}'", title);
    }

    std::string text() {
        switch (pick(0, 8)) {
        case 0: return "";
        case 8: return "global";
        case 1: return "all";
        case 2: return "Woofer";
        case 3: return "lp";
        case 4: return "hp";
        case 5: return "1";
        // Files stay in the test's folder.
        case 6: return (korvel_->app.folder / sformat("monkey-{}.kvl", pick(0, 3))).string();
        default: return (korvel_->app.folder / sformat("monkey-{}", pick(0, 3))).string();
        }
    }

    /// Often one of the words that the field's description offers, as "low_pass" or "manual".
    std::string text(std::string_view description) {
        std::vector<std::string_view> words;
        const auto in_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; };
        for (std::size_t at = 0; at < description.size();) {
            std::size_t end = at;
            while (end < description.size() && in_word(description[end]))
                ++end;
            if (end - at > 1)
                words.push_back(description.substr(at, end - at));
            at = end + 1;
        }
        return !words.empty() && chance(0.6) ? std::string(words[pick(0, words.size() - 1)]) : text();
    }

    Json value(Kind kind, std::string_view description, int depth = 0) {
        if (kind.array_depth > 0) {
            Json::Array items;
            --kind.array_depth;
            for (std::uint64_t n = pick(0, depth > 1 ? 1 : 3); n > 0; --n)
                items.push_back(value(kind, description, depth + 1));
            return items;
        }
        switch (kind.base) {
        case Kind::Base::String: return text(description);
        case Kind::Base::Number: {
            static constexpr std::array numbers{0.0,   1.0,    -1.0,    0.7, 3.0,  -6.0,
                                                100.0, 2000.0, 20000.0, 1e9, -1e9, 1e-9};
            return numbers[pick(0, numbers.size() - 1)];
        }
        case Kind::Base::Whole: {
            static constexpr std::array counts{0.0, 1.0, -1.0, 2.0, 3.0, 16.0, 100.0, 2000.0, 65536.0, 1e9};
            return counts[pick(0, counts.size() - 1)];
        }
        case Kind::Base::U8:
        case Kind::Base::U16:
        case Kind::Base::U32: return Json(pick(0, 4) == 0 ? std::uint64_t{pick(0, 100000)} : pick(0, 4));
        case Kind::Base::I32: return Json(static_cast<std::int64_t>(pick(0, 200)) - 100);
        case Kind::Base::Boolean: return chance(0.5);
        case Kind::Base::Any: {
            // Drivers, for one, are named by their position or their name.
            switch (pick(0, 3)) {
            case 0: return Json(pick(0, 2));
            case 1: return text(description);
            case 2: return Json::Object{};
            default: return Json();
            }
        }
        case Kind::Base::Map: return Json::Object{};
        case Kind::Base::Record: return record(kind.record->fields, depth + 1);
        }
        return {};
    }

    Json record(std::span<const agent::Field> fields, int depth) {
        Json::Object members;
        for (const agent::Field& field : fields)
            if (field.presence == agent::Presence::Required || chance(0.5))
                members.emplace(field.key, depth > 3 ? Json() : value(field.kind, field.description, depth));
        return members;
    }

    std::string call_tool() {
        const std::span<const agent::Tool> tools = agent::tool_table();
        const agent::Tool& tool = tools[pick(0, tools.size() - 1)];
        const Json arguments = record(tool.fields, 0);
        // A client's arguments of the wrong shape never reach the window: the server refuses them.
        if (Result<Json> params = agent::read_arguments(tool, arguments)) {
            answers_.push_back(std::make_shared<Channel<agent::Reply>>());
            korvel_->window.assistant().inbox()->send(
                {{.client = "Monkey", .tool = std::string(tool.name), .params = std::move(*params)},
                 agent::ReplySender(answers_.back())});
        }
        return sformat("{} {}", tool.name, arguments.text());
    }

    TestWindow* korvel_ = nullptr;
    std::mt19937_64 random_;
    std::vector<std::shared_ptr<Channel<agent::Reply>>> answers_;
};

/// The project as a save writes it, then read back and written again; both texts must be the same.
void expect_saves_and_reads_back(const app::TestApp& app, std::string_view where) {
    const std::filesystem::path first = app.folder / "monkey-check.kvl";
    const std::filesystem::path second = app.folder / "monkey-check-again.kvl";
    const PhraseStatus saved = project::write_project_file(first, app.project);
    ASSERT_TRUE(saved) << where << ": the project does not save: " << saved.error().en;
    const PhraseResult<project::LoadedProject> loaded = project::load_project_file(first);
    ASSERT_TRUE(loaded) << where << ": the saved project does not open: " << loaded.error().en;
    ASSERT_FALSE(loaded->compatibility_mode) << where;
    ASSERT_TRUE(project::write_project_file(second, loaded->project)) << where;
    EXPECT_EQ(project::read_project_file(first).value(), project::read_project_file(second).value())
        << where << ": the project reads back otherwise than it was saved";
}

TEST(Monkey, ClicksTypesUndoesAndCallsToolsWithoutFault) {
    const std::uint64_t seed = setting("KORVEL_MONKEY_SEED", 20261228);
    const std::uint64_t steps = setting("KORVEL_MONKEY_STEPS", 400);
    const std::uint64_t check_every = std::max<std::uint64_t>(1, setting("KORVEL_MONKEY_CHECK_EVERY", 50));
    const bool log = setting("KORVEL_MONKEY_LOG", 0) != 0;

    // Tools may be given relative paths: those land in a folder of the test's too.
    const TemporaryFolder relative;
    const std::filesystem::path was_in = std::filesystem::current_path();
    std::filesystem::current_path(relative.path());
    const ScopeExit back([&] { std::filesystem::current_path(was_in); });

    // The assistant's settings run the login shell, Claude Code and this program as a server: one script stands in
    // for all three, so that the monkey starts no copy of the tests and registers nothing.
    const std::filesystem::path stand_in = relative / "claude";
    std::ofstream(stand_in) << R"(#!/bin/sh
        case "$1 $2" in
        "-l -c") echo "$0" ;;
        "mcp get") exit 1 ;;
        "--mcp ") echo '{"id":1,"result":{"serverInfo":{"name":"korvel"}}}'; echo '{"id":2,"result":{"tools":[1,2]}}'
        esac)";
    permissions(stand_in, std::filesystem::perms::owner_all);
    const std::string shell = std::getenv("SHELL") ? std::getenv("SHELL") : "";
    setenv("SHELL", stand_in.c_str(), 1);
    setenv("APPIMAGE", stand_in.c_str(), 1);
    const ScopeExit restore([&] {
        unsetenv("APPIMAGE");
        setenv("SHELL", shell.c_str(), 1);
    });

    Monkey monkey(seed);
    std::optional<TestWindow> korvel;
    const auto start = [&] {
        korvel.emplace();
        korvel->open(engine::fixtures::two_way_with_orbits());
        monkey.use(*korvel);
    };
    start();
    ASSERT_EQ(korvel->app.project.speakers.size(), 2u);

    std::deque<std::string> recent;
    for (std::uint64_t step = 1; step <= steps; ++step) {
        const auto where = [&] {
            std::string text = sformat("seed {}, step {} of {}; the last actions:", seed, step, steps);
            for (const std::string& action : recent)
                text += "\n    " + action;
            return text;
        };
        try {
            recent.push_back(monkey.step());
            // A sanitizer ends the process without a word from the test: the log tells which step it was.
            if (log)
                std::fprintf(stderr, "monkey %llu: %s\n", static_cast<unsigned long long>(step), recent.back().c_str());
            while (recent.size() > 12)
                recent.pop_front();
            monkey.wait();
            if (step % check_every == 0 || step == steps) {
                korvel->run_until_at_rest();
                expect_saves_and_reads_back(korvel->app, where());
            }
            // After a quit, the program starts again.
            if (korvel->quit_requested()) {
                recent.emplace_back("quit, and start again");
                start();
            }
        } catch (const std::exception& error) {
            const app::KorvelApp& app = korvel->app;
            FAIL() << where() << "\nthrew: " << error.what()
                   << sformat("\nengine at rest: {}, snapshot pending: {}, edit reported: {}, save in flight: {}, "
                              "dragging: {}, typing: {}, Auto EQ idle: {}, windows: {}",
                              app.engine.at_rest(), app.edits.snapshot_pending, app.editing.edit_reported,
                              app.saving.worker.in_flight(), app.editing.pointer_busy, app.editing.text_editing,
                              app.engine.auto_eq().idle(), korvel->window_titles().size());
        }
        if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure())
            return;
    }
}

} // namespace
} // namespace korvel::ui
