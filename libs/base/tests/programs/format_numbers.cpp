// Reads lines of a pattern, a tab and a number, and prints each pattern filled in with its number.

#include "base/format.h"
#include "base/unicode.h"

#include <iostream>

int main() {
    using namespace korvel;
    for (std::string line; std::getline(std::cin, line);) {
        const auto fields = split(line, '\t');
        std::cout << sformat(RuntimePattern{fields.at(0)}, parse_double(fields.at(1)).value()) << '\n';
    }
}
