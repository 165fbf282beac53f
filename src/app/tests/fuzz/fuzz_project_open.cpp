#include "app/project_files/opening.h"
#include "app/tests/support/test_app.h"
#include "base/contract.h"
#include "base/files.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/tables.h"
#include "records/json.h"
#include "tests/support/fuzz.h"

// A project file as the user opens it: read, repaired, and computed until every curve is final.
using namespace korvel;

namespace {

app::TestApp& running_app() {
    static app::TestApp started;
    return started;
}

std::filesystem::path project_path() {
    return running_app().folder / "fuzz.kvl";
}

std::string json_of(project::Project project) {
    project.n_taps = 256; // Keeps a computation short, so that the mutations go far.
    return records::to_json(project).value();
}

} // namespace

std::vector<std::string> fuzz_seeds() {
    return {json_of(engine::fixtures::two_way()), json_of(engine::fixtures::two_way_with_orbits(90)),
            json_of(engine::fixtures::room({engine::fixtures::pulse(64), engine::fixtures::pulse(80)}))};
}

bool fuzz_one(std::string_view input) {
    require(write_file_atomically(project_path(), input, {.durable = false}).has_value(), "the input is written");
    const bool was_read = app::load_project_from_path(running_app().project_replacement(), project_path()).has_value();
    running_app().run_until_at_rest();
    return was_read;
}
