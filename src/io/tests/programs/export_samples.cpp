// `export_samples FOLDER` writes one of every export, and `export_samples FILE.wav` prints what is read from a file.

#include "base/files.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "io/convolver.h"
#include "io/fir_file.h"
#include "io/hfd/export.h"
#include "io/iir_file.h"
#include "io/report/pdf_report.h"
#include "io/report/text_report.h"
#include "io/tests/support/export_projects.h"
#include "io/wav.h"

#include <cmath>
#include <cstdio>

using namespace korvel;
using namespace io::fixtures;
using dsp::design_fixtures::low_pass;
using Path = std::filesystem::path;

namespace {

template <class T>
void require(const Result<T>& result) {
    if (!result)
        throw std::runtime_error(result.error());
}

template <class T>
void require(const PhraseResult<T>& result) {
    if (!result)
        throw std::runtime_error(result.error().en);
}

void write_firs(const Path& folder) {
    std::array<double, 1024> taps{};
    for (std::size_t i = 0; i < 1000; ++i)
        taps[i] = 0.9 * std::cos(0.1 * static_cast<double>(i)) * std::exp(-0.02 * static_cast<double>(i));
    std::size_t index = 0;
    for (const io::FirExportFormat& format : io::fir_export_formats())
        require(io::write_fir_file(folder / sformat("{}-fir.{}", index++, format.extension), taps, format,
                                   {48000, 1000, 24, 1.5}));
    // A driver's name is not a C name.
    require(io::write_fir_file(folder / "Basse 1é.c", taps, io::fir_export_format(13), {48000, 1000, 24, 1.5}));
}

void write_iir_lists(const Path& folder) {
    const std::pair<const char*, std::vector<dsp::IIRFilter>> lists[] = {
        {"lr4", {low_pass(dsp::FilterType::LinkwitzRiley, 1000, 4)}},
        {"steep", {low_pass(dsp::FilterType::Butterworth, 40, 8)}},
        {"all", every_filter_type()}};
    for (const auto& [name, filters] : lists) {
        for (const io::IirFormatInfo& format : io::iir_export_formats())
            require(io::export_iir_filter_list({}, filters, folder / sformat("{}.{}", name, format.aliases[0]),
                                               "Mid\nfilters: []\u2028pipeline: []", format.value));
    }
    // The drivers of a three-way loudspeaker, each with its own file, to be merged into one configuration.
    const std::vector<dsp::IIRFilter> crossover = {low_pass(dsp::FilterType::LinkwitzRiley, 1000, 4),
                                                   low_pass(dsp::FilterType::Bessel, 3000, 4)};
    for (const char* driver : {"Basse 1é", "Médium (6.5\")", "Tweeter"})
        require(io::export_iir_filter_list({}, crossover, folder / sformat("three-way {}.camilladsp", driver), driver,
                                           io::IirExportFormat::CamillaDspYaml));
}

void write_convolver(const Path& folder) {
    project::Project project = amplifier_project({1.0, 0.0, 0.01});
    project.fs_idx = 1;
    project.pad_taps = 2;
    give_fir(project.speakers[0], dsp::Signal(2, 0.5));
    project.speakers[0].gain = 3.0;
    project.speakers[0].file_name = "Mid (6.5 inch)";
    project.speakers[1].enabled = false;
    give_fir(project.speakers[2], dsp::Signal(1, 1.0));
    project.speakers[2].gain = -2.0;
    project.speakers[2].has_inverted_polarity = true;
    require(io::write_convolver_zip(*io::collect_convolver_filters(project, true), folder / "Speaker A.zip"));
}

void write_configurations(const Path& folder) {
    project::Project project = amplifier_project({2.0, 5.0, 12.0});
    give_iir(project.speakers[0], {low_pass(dsp::FilterType::LinkwitzRiley, 1000, 4)}, project.sample_rate());
    io::HfdExportState state{.model = project::DeviceModel::FA123};
    require(io::load_hfd_template(state));
    io::fill_default_hfd_mapping(state, 3);
    require(io::write_hfd_config_xml(state, project, std::array{0.5}, folder / "Config.xml"));
}

void write_reports(const Path& folder) {
    project::Project project = amplifier_project({1.0, 0.0});
    project.global_iir = {std::vector(35, dsp::design_fixtures::peak(1000, -3, 2)), true};
    project.has_global_corr_filter = project.global_cor.phase_enabled = true;
    project::Driver& driver = project.speakers[0];
    driver.file_name = "Tieftöner à cône de 38 cm — mesuré à un mètre dans l’axe, sans grille";
    driver.has_lp_filter = driver.has_corr_filter = driver.cor.phase_enabled = true;
    give_iir(driver, every_filter_type(), project.sample_rate());
    require(io::generate_pdf_report(project, folder / "report.pdf"));
    require(write_file_atomically(folder / "report.txt", io::build_text_report(project)));
}

} // namespace

int main(int count, char** arguments) {
    const Path path = count > 1 ? arguments[1] : ".";
    if (path.extension() == ".wav") {
        const PhraseResult<io::WavImpulse> read = io::read_wav_ir(path);
        require(read);
        return std::puts(sformat("{}\n{}", read->sample_rate, io::decimal_samples(read->samples)).c_str()) < 0;
    }
    for (const auto write : {write_firs, write_iir_lists, write_convolver, write_configurations, write_reports})
        write(path);
}
