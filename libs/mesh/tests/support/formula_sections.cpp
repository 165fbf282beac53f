#include "mesh/tests/support/formula_sections.h"

namespace korvel::mesh::fixtures {

Section::Formula formula_section(std::string text, std::uint8_t full_turn) {
    Result<Expression> parsed = Expression::parse(text);
    Section::Formula formula{.text = std::move(text), .expression = std::string(), .full_turn = full_turn};
    if (parsed)
        formula.expression = std::move(*parsed);
    else
        formula.expression = parsed.error();
    return formula;
}

} // namespace korvel::mesh::fixtures
