#include "app/calibration/libraries.h"
#include "app/filters/target_files.h"
#include "app/measurements/ir_file.h"
#include "base/contract.h"
#include "base/files.h"
#include "base/format.h"
#include "io/batch_import.h"
#include "io/ir_text.h"
#include "io/wav.h"
#include "tests/support/fuzz.h"
#include "tests/support/sandbox.h"

#include <algorithm>
#include <cmath>

// A measurement file as the user imports it: by its name and its first bytes, into samples, a calibration or a target.
using namespace korvel;

namespace {

/// The file's name is taken from the input's first line, which is where a Klippel export keeps its angles too.
std::filesystem::path file_for(std::string_view input) {
    static const TemporaryFolder folder;
    std::string stem(input.substr(0, std::min<std::size_t>(input.find('\n'), 96)));
    std::erase_if(stem, [](char c) { return c == '/' || c == '\0'; });
    if (stem.empty() || stem == "." || stem == "..")
        stem = "measurement";
    return folder / (stem + (input.starts_with("RIFF") ? ".wav" : ".txt"));
}

} // namespace

std::vector<std::string> fuzz_seeds() {
    const dsp::Signal samples{0.0, 0.5, -0.25, 1.0, 0.125, -1.0, 0.0, 0.25};
    const io::WavSweepMetadata sweep{3, 20.0, 20000.0, 5.0, true};
    std::string tmd = "* TMD\r\nTime[s] Volts dB\r\n";
    for (int i = 0; i < 12; ++i)
        sformat_to(tmd, "{} {} 0\r\n", i / 48000.0, i % 3 - 1);
    return {io::format_ir_text(samples, 48000, sweep),
            io::format_ir_text(samples, 44100, {}),
            *io::encode_wav_bytes(samples, {48000, 1, 32}, sweep),
            std::move(tmd),
            "woofer h30v0 # FRD\n20 -3.5 12\n40,1e1,-170\n90\u00A080 175\n1000 0 0\n",
            "tweeter@45\n\"Sens Factor =-.74dB, SERNO: 7000001\"\n20,5 -1,25\n\"100\";\"0,5\"\n1000\t0\t12\n",
            "TIME(s) Volts dBV\n0 0 0\n1e-5 1 0\n2e-5 -0.5 0\n3e-5 0.25 0\n",
            "Data_Domain = Time\nParam_Coord_x2 = 30\nParam_Coord_x3 = 90\nParam_Coord_Top = [90 0]\nCurve = [\n"
            "1e-3 0.5\n2e-3 -1\n3e-3 0.25\n];\n",
            "# Korvel target curve\n20.00\t6.00\r\n1000, -2,5\n#filter type=peak freq=2500 gain=-2.5 q=1.4\n"};
}

bool fuzz_one(std::string_view input) {
    const std::filesystem::path path = file_for(input);
    require(write_file_atomically(path, input, {.durable = false}).has_value(), "the input is written");

    const PhraseResult<app::ImportedIr> ir = app::apply_imported_ir(path, "fuzz", {});
    if (ir) {
        require(std::ranges::all_of(ir->samples, [](double x) { return std::isfinite(x); }), "finite samples");
        require(!ir->sweep || ir->distortion.size() == ir->sweep->trunc_offset, "the harmonics end at the offset");
    }
    app::read_frd_rows(path);
    io::batch_import(path);
    (void)app::read_calibration_file(path, std::nullopt);
    dsp::TargetCurveConfig target;
    (void)app::import_target_curve(target, path);

    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return ir.has_value();
}
