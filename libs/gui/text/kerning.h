#pragma once

#include <cstdint>
#include <vector>

namespace korvel::gui {

/// The pair adjustments of an OpenType GPOS table, which FreeType does not read.
class KerningTable {
public:
    explicit KerningTable(std::vector<std::uint8_t> gpos = {});

    /// What to add to the advance of glyph `left` when `right` follows it, in font units.
    int between(unsigned left, unsigned right) const;

private:
    unsigned word(std::size_t at) const;
    int coverage_index(std::size_t coverage, unsigned glyph) const;
    unsigned glyph_class(std::size_t classes, unsigned glyph) const;
    void add_lookup(std::size_t lookup);

    std::vector<std::uint8_t> gpos_;
    std::vector<std::size_t> subtables_;
};

} // namespace korvel::gui
