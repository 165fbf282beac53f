// Reads lines of a pattern, a tab and a number, and prints each pattern filled in with its number. A third field
// "float" fills it in with the nearest single-precision number instead.

#include "base/format.h"
#include "base/unicode.h"

#include <iostream>

int main() {
    using namespace korvel;
    for (std::string line; std::getline(std::cin, line);) {
        const auto fields = split(line, '\t');
        const RuntimePattern pattern{fields.at(0)};
        const double number = parse_double(fields.at(1)).value();
        const bool single = fields.size() > 2 && fields[2] == "float";
        std::cout << (single ? sformat(pattern, static_cast<float>(number)) : sformat(pattern, number)) << '\n';
    }
}
