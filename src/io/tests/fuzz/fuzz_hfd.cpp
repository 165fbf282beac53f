#include "io/hfd/document.h"
#include "io/hfd/writer.h"
#include "io/tests/support/export_projects.h"
#include "tests/support/fuzz.h"

using namespace korvel;

std::vector<std::string> fuzz_seeds() {
    return {R"(<?xml version="1.0"?><project version="524"><device selectedpreset="1"><preset index="1">
<processobj processtype="ptFir" groupid="-1"><input value="true"/><maxtaps value="4"/><coefficient/></processobj>
<processobj processtype="ptBiQuad" groupid="1" title="BQ 1" posx="2.5"/>
<processobj processtype="ptFir" groupid="1"><firobjectused value="true"/><filename value="a&amp;b"/></processobj>
<processobj processtype="ptDelay" groupid="1"><global value="false"/><delay/><delay/></processobj>
<processobj processtype="ptGain" groupid="1">text</processobj></preset></device></project>)"};
}

void fuzz_one(std::string_view input) {
    const Result<io::HfdDocumentSummary> summary = io::parse_hfd_config(input);
    if (!summary)
        return;
    project::Project project = io::fixtures::amplifier_project({1.0});
    io::fixtures::give_fir(project.speakers[0], {1.0});
    io::fixtures::give_iir(project.speakers[0], {{}}, project.sample_rate());
    (void)io::build_hfd_document(input, {.fir_position = summary->fir_position, .mapping = {{"1", 0}}}, project,
                                 dsp::Signal{1.0});
}
