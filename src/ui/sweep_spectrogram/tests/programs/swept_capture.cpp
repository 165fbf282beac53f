// Writes a capture made with the program's sweep, as Korvel exports a measurement with its harmonics:
// "swept_capture FILE [SECONDS]". The sweep runs from 20 Hz to 20 kHz at 48 kHz through x + 0.1 x², for SECONDS
// (5 by default).

#include "app/measurements/ir_export.h"
#include "base/format.h"
#include "ui/sweep_spectrogram/tests/support/swept_loudspeaker.h"

#include <cstdio>

using namespace korvel;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("swept_capture FILE [SECONDS]\n", stderr);
        return 2;
    }
    const std::optional<double> seconds = argc > 2 ? parse_double(argv[2]) : std::optional(5.0);
    if (!seconds || !(*seconds > 0.0)) {
        std::fputs("SECONDS: a positive number\n", stderr);
        return 2;
    }
    const project::Project project = ui::fixtures::two_way_with_a_swept_woofer(*seconds);
    const project::Driver& woofer = project.speakers[0];
    const PhraseStatus written = app::write_ir_file(argv[1], woofer, *woofer.find_measurement(0, 0),
                                                    {.format = app::IrFileFormat::Wav, .with_distortion = true});
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().en.c_str());
        return 1;
    }
}
