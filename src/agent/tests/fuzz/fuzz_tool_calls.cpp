#include "agent/link/protocol.h"
#include "agent/tests/support/assistant_app.h"
#include "app/measurements/driver_capture.h"
#include "base/contract.h"
#include "base/descriptor.h"
#include "base/folders.h"
#include "engine/auto_eq/queue.h"
#include "engine/tests/support/loudspeakers.h"
#include "tests/support/fuzz.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

// A request on the window's socket, which reaches the tool's own code without the server's check of its arguments.
using namespace korvel;
using namespace korvel::agent;

namespace {

/// They play and record in real time, or run an optimiser, for longer than a reader may take. Their arguments are
/// read and checked as any tool's, the user allows them, and what they start is stopped at the next frame, as the
/// user's Stop button or a new edit would.
constexpr std::string_view long_runs[] = {"measure", "measure_soundcard_calibration", "auto_eq"};

void stop_long_runs(app::KorvelApp& app) {
    for (std::size_t index = 0; index < app.project.drivers().size(); ++index)
        app::stop_measurement({app.ir_window_context(), index});
    app.loopback.engine.cancel();
    (void)app.engine.ask_auto_eq({.kind = project::AutoEqAsk::Kind::Reset}, app.clock.now());
}

/// Files that no reader may wait for or take whole, in the home folder that the seeds name with "~/".
void make_hostile_files() {
    const std::filesystem::path home = home_dir().value();
    require(mkfifo((home / "pipe").c_str(), 0600) == 0, "a named pipe");
    std::filesystem::create_directory(home / "folder.txt");
    const Descriptor huge(open((home / "huge.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    require(huge && ftruncate(huge.get(), off_t{8} << 30) == 0, "a sparse file of 8 GiB");
}

AssistantApp& running_app() {
    static AssistantApp app;
    static const bool is_ready = [] {
        make_hostile_files();
        // Files that the tools write land in the application's own folder.
        std::filesystem::current_path(app.folder.path());
        app.open(engine::fixtures::two_way());
        return true;
    }();
    require(is_ready, "the application is ready");
    return app;
}

std::string request(std::string_view tool, std::string_view params) {
    return request_line({.client = "Claude", .tool = std::string(tool), .params = Json::parse(params).value()});
}

} // namespace

std::vector<std::string> fuzz_seeds() {
    return {
        request("set_crossover",
                R"({"driver":1,"side":"LP","type":"linkwitz_riley","order":5,"freq_hz":900,"taps":300})"),
        request("set_driver", R"({"driver":2,"gain_db":-50,"inverted":true,"name":" "})"),
        request("link_crossover", R"({"driver":1,"side":"lp","action":"link","with_driver":2})"),
        request("edit_drivers", R"({"action":"solo","driver":1})"), request("set_project", R"({"auto_level":true})"),
        request("get_response", R"({"driver":1,"f_min":20,"f_max":20000})"),
        request("set_iir", R"({"driver":1,"action":"add","type":"peak","freq_hz":1000,"gain_db":-3,"q":2})"),
        request("set_target_curve", R"({"driver":1,"of":"fir","points":[[20,0],[20000,-3]]})"),
        request("export", R"({"what":"fir","format":"wav","folder":"out"})"),
        request("get_curve", R"({"driver":2,"curve":"phase","points":10})"), request("undo", "{}"),
        request("measure", R"({"driver":2,"angle":-30,"plane":"vertical"})"),
        request("measure_soundcard_calibration",
                R"({"name":"Interface","make_default":true,"output_channel":2,"input_channel":1})"),
        request("auto_eq", R"({"driver":"global"})"),
        // Values of another type than a parameter's.
        request("export", R"({"what":"fir","format":"wav","folder":0})"), request("save_project", R"({"path":true})"),
        request("link_crossover", R"({"driver":1,"side":"lp","action":true,"with_driver":2})"),
        request("set_project", R"({"export_padding":"NaN"})"),
        // Files that are no files, or larger than any reader takes.
        request("set_target_curve", R"({"driver":1,"of":"fir","import_path":"~/pipe"})"),
        request("import_mic_calibration", R"({"path":"~/huge.txt"})"),
        request("import_measurements", R"({"driver":1,"files":["~/folder.txt","/dev/zero","~/huge.txt"]})"),
        request("open_project", R"({"path":"~/pipe"})")};
}

bool fuzz_one(std::string_view input) {
    Result<Request> read = read_request(input);
    if (!read)
        return false;
    AssistantApp& app = running_app();
    const bool runs_long = std::ranges::count(long_runs, read->tool) > 0;
    app.while_waiting = runs_long ? std::function<void()>([&app] { stop_long_runs(app); }) : nullptr;
    const Reply reply = app.call_unchecked(read->tool, std::move(read->params));
    if (!reply && reply.error().starts_with("asked: "))
        runs_long ? app.allow() : app.refuse();
    app.while_waiting = nullptr;
    return true;
}
