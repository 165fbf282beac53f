#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The little of OpenType's layout tables that the interface needs; FreeType reads none of them.

namespace korvel::gui {

/// The pair adjustments of a GPOS table.
class KerningTable {
public:
    explicit KerningTable(std::vector<std::uint8_t> gpos = {});

    /// What to add to the advance of glyph `left` when `right` follows it, in font units.
    int between(unsigned left, unsigned right) const;

private:
    std::vector<std::uint8_t> gpos_;
    std::vector<std::size_t> subtables_;
};

/// The glyph that a feature of a GSUB table, such as "tnum", puts in place of `glyph`; that one if there is none.
unsigned substituted(std::span<const std::uint8_t> gsub, std::string_view feature, unsigned glyph);

} // namespace korvel::gui
