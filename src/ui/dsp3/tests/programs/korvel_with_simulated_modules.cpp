// The program's window, with simulated amplifier modules on its USB bus in place of the system's: for the tests that
// drive the real window, through the assistant's server, against modules whose state they can read and change.
//
// Its standard input takes one command a line, and each gets one line of answer on its standard output:
//   writes <path>           the names of the writes that the module at <path> received, oldest first, as JSON
//   swap <path> <serial>    another module of the same model, with that serial, takes the path's place; "ok"
// and these, which the window carries out in its next frame, as the user's clicks would:
//   open                    opens the Hypex DSP Manager; "ok"
//   state                   "<open modules> idle" or "<open modules> busy": whether a job or a send runs
//   pick <serial>           makes the open module of that serial the chosen one; "ok"
//   tab <name>              shows a tab: send, equalizer, limiter, settings or routing; "ok"
//   dialog <name>           opens the chosen module's password or clone dialog; "ok"

#include "app/dsp3/clone.h"
#include "app/dsp3/password_dialog.h"
#include "app/korvel_app.h"
#include "base/folders.h"
#include "base/format.h"
#include "base/job.h"
#include "base/log_setup.h"
#include "base/parallel.h"
#include "base/tests/support/wait_limit.h"
#include "devices/dsp3/tests/support/simulated_link.h"
#include "gui/window.h"
#include "platform/single_instance.h"
#include "platform/startup_guard.h"
#include "ui/frame/desktop.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace korvel {
namespace {

using namespace dsp3;

/// The link's bus, which forwards to modules that outlive it: a link started again finds them as they were.
class SharedBus final : public Dsp3Bus {
public:
    explicit SharedBus(std::shared_ptr<SimulatedBus> modules) : modules_(std::move(modules)) {}

    Dsp3Result<std::vector<Dsp3DeviceInfo>> enumerate_devices() override { return modules_->enumerate_devices(); }
    Dsp3Result<std::unique_ptr<Dsp3Transport>> open_device(const Dsp3DeviceInfo& info) override {
        return modules_->open_device(info);
    }
    Dsp3Result<std::unique_ptr<Dsp3>> attach(std::unique_ptr<Dsp3Transport> transport, Dsp3Model model,
                                             const Dsp3Timing& timing) override {
        return modules_->attach(std::move(transport), model, timing);
    }

private:
    std::shared_ptr<SimulatedBus> modules_;
};

std::string json_list(const std::vector<std::string>& names) {
    std::string text = "[";
    for (const std::string& name : names) {
        text += text.size() > 1 ? ", \"" : "\"";
        for (const char c : name)
            text += c == '"' || c == '\\' ? std::string{'\\', c} : std::string{c};
        text += '"';
    }
    return text + "]";
}

/// Commands for the window, handed from the reader of the input to the interface's thread.
class WindowCommands {
public:
    /// On the reader's thread: waits until a frame has carried the command out, and returns its answer.
    std::string ask(std::string line) {
        std::future<std::string> answered;
        {
            const std::lock_guard lock(mutex_);
            answered = waiting_.emplace_back(std::move(line), std::promise<std::string>{}).second.get_future();
        }
        gui::wake();
        return answered.wait_for(testing_support::scaled(std::chrono::seconds(30))) == std::future_status::ready
                   ? answered.get()
                   : "no frame came";
    }

    /// On the interface's thread, at the start of a frame.
    void carry_out(app::KorvelApp& app) {
        std::vector<std::pair<std::string, std::promise<std::string>>> taken;
        {
            const std::lock_guard lock(mutex_);
            taken.swap(waiting_);
        }
        for (auto& [line, answer] : taken)
            answer.set_value(carry_out(app, line));
        if (!taken.empty())
            gui::wake();
    }

private:
    static std::string carry_out(app::KorvelApp& app, const std::string& line) {
        app::Dsp3ManagerState& state = app.dsp3;
        std::istringstream words(line);
        std::string command;
        std::string name;
        words >> command >> name;
        if (command == "open") {
            state.open = true;
            return "ok";
        }
        if (!state.link)
            return "the manager was never opened";
        if (command == "state") {
            const bool idle = !state.link->pending() && !state.upload.running();
            return sformat("{} {}", state.link->devices().size(), idle ? "idle" : "busy");
        }
        if (command == "pick") {
            const auto& open = state.link->devices();
            const auto device =
                std::ranges::find_if(open, [&](const devices::dsp3::Dsp3Device& d) { return d.info.serial == name; });
            if (device == open.end())
                return "no open module " + name;
            state.unlock_password.clear();
            state.select_device(*device);
            return "ok";
        }
        if (command == "tab") {
            static constexpr std::array<std::pair<std::string_view, app::ManagerTab>, 5> tabs{
                {{"send", app::ManagerTab::SendProject},
                 {"equalizer", app::ManagerTab::Equalizer},
                 {"limiter", app::ManagerTab::Limiter},
                 {"settings", app::ManagerTab::DeviceSettings},
                 {"routing", app::ManagerTab::Routing}}};
            const auto tab =
                std::ranges::find(tabs, std::string_view(name), &std::pair<std::string_view, app::ManagerTab>::first);
            if (tab == tabs.end())
                return "no tab " + name;
            state.tab = tab->second;
            return "ok";
        }
        if (command == "dialog") {
            const devices::dsp3::Dsp3Device* chosen = state.chosen();
            if (chosen == nullptr)
                return "no module is chosen";
            if (name == "password")
                state.password_dialog = app::open_password_dialog(*chosen);
            else if (name == "clone")
                app::open_clone_dialog(state.clone, *chosen, state.link->devices());
            else
                return "no dialog " + name;
            return "ok";
        }
        return "unknown command: " + line;
    }

    std::mutex mutex_;
    std::vector<std::pair<std::string, std::promise<std::string>>> waiting_;
};

std::string answer(SimulatedBus& bus, WindowCommands& window, const std::string& line) {
    std::istringstream words(line);
    std::string command;
    std::string path;
    words >> command >> path;
    try {
        if (command == "writes")
            return json_list(bus.with(path, [](SimulatedModule& m) { return m.writes; }));
        if (std::string serial; command == "swap" && words >> serial) {
            const Dsp3Model model = bus.with(path, [](SimulatedModule& m) { return m.info.model; });
            bus.unplug(path);
            bus.plug(simulated_module(model, serial, path));
            return "ok";
        }
    } catch (const std::out_of_range&) {
        return "no module at " + path;
    }
    return window.ask(line);
}

/// Answers the commands of the standard input until it ends.
void serve_commands(std::shared_ptr<SimulatedBus> bus, std::shared_ptr<WindowCommands> window) {
    for (std::string line; std::getline(std::cin, line);) {
        const std::string reply = answer(*bus, *window, line);
        std::fputs((reply + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
}

std::shared_ptr<SimulatedBus> modules() {
    auto bus = std::make_shared<SimulatedBus>();
    bus->plug(simulated_module(Dsp3Model::Dsp3_213, "2130A0001", "/dev/hidraw1"));
    bus->plug(simulated_module(Dsp3Model::Dsp3_224, "2240A0002", "/dev/hidraw2"));
    bus->plug(simulated_module(Dsp3Model::Dsp3_213, "2130A0003", "/dev/hidraw3"));
    return bus;
}

int run() {
    init_logging(log_dir());
    std::unique_ptr<platform::SingleInstance> instance = platform::SingleInstance::claim(std::nullopt);
    if (!instance)
        return 1;
    ui::AssistantLink link = ui::open_assistant_link();
    platform::StartupGuard guard = platform::StartupGuard::begin();
    build_global_thread_pool();
    const std::shared_ptr<SimulatedBus> bus = modules();
    const auto window = std::make_shared<WindowCommands>();
    // The reader may wait on the input until the process ends.
    std::thread(serve_commands, bus, window).detach();
    const int status = ui::run_on_desktop(
        guard, *instance, link, std::nullopt,
        [&](app::KorvelApp& app) {
            app.dsp3.make_bus = [bus] { return std::make_unique<SharedBus>(bus); };
            // Quick enough for a test, slow enough that the window does not draw without end.
            app.dsp3.timing = devices::dsp3::fast_link_timing();
            app.dsp3.timing.scan_period = std::chrono::milliseconds(50);
            app.dsp3.timing.poll_period = std::chrono::milliseconds(25);
        },
        [window](app::KorvelApp& app) { window->carry_out(app); });
    link.listener.reset();
    instance.reset();
    if (!join_abandoned_jobs_for(std::chrono::seconds(5))) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace
} // namespace korvel

int main() {
    return korvel::run();
}
