// The program's window, with simulated amplifier modules on its USB bus in place of the system's: for the tests that
// drive the real window, through the assistant's server, against modules whose state they can read and change.
//
// Its standard input takes one command a line, and each gets one line of answer on its standard output:
//   writes <path>           the names of the writes that the module at <path> received, oldest first, as JSON
//   swap <path> <serial>    another module of the same model, with that serial, takes the path's place; "ok"

#include "app/korvel_app.h"
#include "base/folders.h"
#include "base/job.h"
#include "base/log_setup.h"
#include "base/parallel.h"
#include "devices/dsp3/tests/support/simulated_link.h"
#include "platform/single_instance.h"
#include "platform/startup_guard.h"
#include "ui/frame/desktop.h"

#include <cstdio>
#include <iostream>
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

std::string answer(SimulatedBus& bus, const std::string& line) {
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
    return "unknown command: " + line;
}

/// Answers the commands of the standard input until it ends.
void serve_commands(std::shared_ptr<SimulatedBus> bus) {
    for (std::string line; std::getline(std::cin, line);) {
        const std::string reply = answer(*bus, line);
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
    platform::StartupGuard guard = platform::StartupGuard::begin();
    build_global_thread_pool();
    const std::shared_ptr<SimulatedBus> bus = modules();
    // The reader may wait on the input until the process ends.
    std::thread(serve_commands, bus).detach();
    const int status = ui::run_on_desktop(guard, *instance, std::nullopt, [&](app::KorvelApp& app) {
        app.dsp3.make_bus = [bus] { return std::make_unique<SharedBus>(bus); };
        // Quick enough for a test, slow enough that the window does not draw without end.
        app.dsp3.timing = devices::dsp3::fast_link_timing();
        app.dsp3.timing.scan_period = std::chrono::milliseconds(50);
        app.dsp3.timing.poll_period = std::chrono::milliseconds(25);
    });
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
