#include "io/hfd/document.h"
#include "io/hfd/templates.h"
#include "io/hfd/writer.h"
#include "io/tests/support/export_projects.h"
#include "tests/support/fuzz.h"

using namespace korvel;

namespace {

const project::Project& filtered_project() {
    static const project::Project project = [] {
        project::Project made = io::fixtures::amplifier_project({1.0});
        io::fixtures::give_fir(made.speakers[0], {1.0});
        io::fixtures::give_iir(made.speakers[0], {{}}, made.sample_rate());
        return made;
    }();
    return project;
}

} // namespace

std::vector<std::string> fuzz_seeds() {
    return {R"(<?xml version="1.0"?><project version="524"><device selectedpreset="1"><preset index="1">
<processobj processtype="ptFir" groupid="-1"><input value="true"/><maxtaps value="4"/><coefficient/></processobj>
<processobj processtype="ptBiQuad" groupid="1" title="BQ 1" posx="2.5"/>
<processobj processtype="ptFir" groupid="1"><firobjectused value="true"/><filename value="a&amp;b"/></processobj>
<processobj processtype="ptDelay" groupid="1"><global value="false"/><delay/><delay/></processobj>
<processobj processtype="ptGain" groupid="1">text</processobj></preset></device></project>)",
            io::hfd_template(project::DeviceModel::FA122, project::FirPosition::Input),
            io::hfd_template(project::DeviceModel::FA253, project::FirPosition::Output)};
}

bool fuzz_one(std::string_view input) {
    const Result<io::HfdDocumentSummary> summary = io::parse_hfd_config(input);
    if (!summary)
        return false;
    io::HfdSettings settings{.fir_position = summary->fir_position};
    for (const io::HfdPresetSummary& preset : summary->presets)
        for (const auto& [channel, objects] : preset.channels)
            settings.mapping.emplace(channel, 0);
    (void)io::build_hfd_document(input, settings, filtered_project(), dsp::Signal{1.0});
    return true;
}
