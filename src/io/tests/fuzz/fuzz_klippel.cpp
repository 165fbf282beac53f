#include "io/batch_import.h"
#include "tests/support/fuzz.h"

using namespace korvel;

std::vector<std::string> fuzz_seeds() {
    return {"Data_Domain = Time\nParam_Coord_x2 = 30\nParam_Coord_x3 = 90\nParam_Coord_Top = [90 0]\nCurve = [\n"
            "1e-3 0.5\n2e-3 -1\n3e-3 0.25\n];\n",
            "woofer_phi-10.5 theta 45 IR090030 v-15h30"};
}

bool fuzz_one(std::string_view input) {
    io::is_klippel_export(input);
    const bool was_read = io::import_klippel_vacs(input, "fuzz.txt").has_value();
    io::parse_vh_angles(input);
    if (const std::optional<io::KlippelAngles> direction = io::klippel_angles(input, input))
        io::klippel_plane_angle(*direction);
    return was_read;
}
