// A simulated rotation table for a person or a Python test: "table_simulator grbl [time scale] [door angle]" (its
// safety door opens as the table turns past that angle, in degrees),
// "table_simulator comxim [time scale] [speed]" or "table_simulator comxim-serial [time scale] [speed]" (the ComXim
// table's speed in degrees a second; its own when none is given) prints where Korvel reaches it (a serial port's path,
// or "127.0.0.1:port" for the ComXim table on the loopback), and then, for each line read, the targets or turns it was
// given so far, one line of numbers separated by blanks; the line "position" gets where the table stands instead, in
// degrees. It ends with its standard input.

#include "base/format.h"
#include "devices/rotation_table/tests/support/comxim_simulator.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"

#include <iostream>
#include <string>

using namespace korvel;
using namespace korvel::devices::testing;

namespace {

void print_numbers(const std::vector<double>& numbers) {
    std::string line;
    for (const double number : numbers)
        line += sformat("{} ", number);
    std::cout << line << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "grbl";
    const double time_scale = argc > 2 ? std::stod(argv[2]) : 1.0;
    std::string line;
    if (kind == "grbl") {
        GrblSimulator::Options options{.time_scale = time_scale};
        if (argc > 3)
            options.door_at_deg = std::stod(argv[3]);
        const GrblSimulator board(options);
        std::cout << board.path() << std::endl;
        while (std::getline(std::cin, line))
            print_numbers(line == "position" ? std::vector<double>{board.position_deg()} : board.targets());
        return 0;
    }
    if (kind == "comxim" || kind == "comxim-serial") {
        const bool serial = kind == "comxim-serial";
        ComXimSimulator::Options options{
            .link = serial ? ComXimSimulator::Link::SerialPort : ComXimSimulator::Link::Tcp, .time_scale = time_scale};
        if (argc > 3)
            options.degrees_per_s = std::stod(argv[3]);
        const ComXimSimulator table(options);
        std::cout << (serial ? table.address() : sformat("{}:{}", table.address(), table.port())) << std::endl;
        while (std::getline(std::cin, line))
            print_numbers(line == "position" ? std::vector<double>{table.angle_deg()} : table.turns());
        return 0;
    }
    std::cerr << "table_simulator grbl [time scale] [door angle] | table_simulator comxim|comxim-serial [time scale] "
                 "[speed]\n";
    return 2;
}
