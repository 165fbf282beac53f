#include "base/contract.h"
#include "project/file/tolerant_loader.h"
#include "project/repair.h"
#include "project/tables.h"
#include "project/tests/support/sample_projects.h"
#include "records/json.h"
#include "tests/support/fuzz.h"

#include <tuple>

using namespace korvel;
using namespace korvel::project;

namespace {

void install_and_save(Project project) {
    repair_project(project);
    std::ignore = migrate_ir_truncation(project);
    require(!project.speakers.empty() && project.n_speakers == project.speakers.size(), "every driver is counted");
    require(records::to_json(project).has_value(), "whatever opens can be saved");
}

} // namespace

std::vector<std::string> fuzz_seeds() {
    Project project = full_project();
    for (Driver& driver : project.speakers)
        driver.tot_fir_ir = ramp(2); // Keeps the mutations on the structure.
    std::string past_the_last_driver = R"({"version":"1.7.1","speakers":[)";
    for (std::size_t i = 0; i <= max_drivers; ++i)
        past_the_last_driver += R"([7,9,false],)";
    past_the_last_driver += R"({"measurements":[{"raw_spk_ir":[1,2]}]}]})";
    return {
        records::to_json(project).value(), std::move(past_the_last_driver),
        R"({"version":"1.2.0","n_speakers":3,"speakers":[[7,9,false],{"uid":9,"gain":null,"cor":{"calc_mode_mg":0},)"
        R"("polar_offset":[true,[10,2,-120]]},{"nearfield_splice":{"elements":[],"geometry":{"Sphere":[90]}}}]})"};
}

bool fuzz_one(std::string_view input) {
    if (Result<Project> strict = records::from_json<Project>(input)) {
        install_and_save(std::move(*strict));
        return true;
    }
    PhraseResult<SalvagedProject> salvaged = load_project_resilient(input);
    if (salvaged)
        install_and_save(std::move(salvaged->project));
    return salvaged.has_value();
}
