#include "gui/text/kerning.h"

#include <utility>

namespace korvel::gui {
namespace {

constexpr unsigned pair_lookup = 2;
constexpr unsigned extension_lookup = 9;
constexpr unsigned advance_only = 4;
constexpr unsigned by_glyph = 1; // The other format of each table goes by ranges or classes.

} // namespace

KerningTable::KerningTable(std::vector<std::uint8_t> gpos) : gpos_(std::move(gpos)) {
    const std::size_t lookups = word(8);
    for (unsigned i = 0; i < word(lookups); ++i)
        add_lookup(lookups + word(lookups + 2 + 2 * i));
}

void KerningTable::add_lookup(std::size_t lookup) {
    for (unsigned i = 0; i < word(lookup + 4); ++i) {
        std::size_t subtable = lookup + word(lookup + 6 + 2 * i);
        unsigned type = word(lookup);
        if (type == extension_lookup) {
            type = word(subtable + 2);
            subtable += word(subtable + 4) << 16 | word(subtable + 6);
        }
        if (type == pair_lookup && word(subtable + 4) == advance_only && word(subtable + 6) == 0)
            subtables_.push_back(subtable);
    }
}

unsigned KerningTable::word(std::size_t at) const {
    return at + 1 < gpos_.size() ? unsigned(gpos_[at] << 8 | gpos_[at + 1]) : 0;
}

int KerningTable::coverage_index(std::size_t coverage, unsigned glyph) const {
    for (unsigned i = 0; i < word(coverage + 2); ++i) {
        if (word(coverage) == by_glyph) {
            if (word(coverage + 4 + 2 * i) == glyph)
                return int(i);
        } else if (const std::size_t range = coverage + 4 + 6 * i; word(range) <= glyph && glyph <= word(range + 2)) {
            return int(word(range + 4) + glyph - word(range));
        }
    }
    return -1;
}

unsigned KerningTable::glyph_class(std::size_t classes, unsigned glyph) const {
    if (word(classes) == by_glyph) {
        const unsigned index = glyph - word(classes + 2);
        return index < word(classes + 4) ? word(classes + 6 + 2 * index) : 0;
    }
    for (unsigned i = 0; i < word(classes + 2); ++i)
        if (const std::size_t range = classes + 4 + 6 * i; word(range) <= glyph && glyph <= word(range + 2))
            return word(range + 4);
    return 0;
}

int KerningTable::between(unsigned left, unsigned right) const {
    for (const std::size_t subtable : subtables_) {
        const int index = coverage_index(subtable + word(subtable + 2), left);
        if (index < 0)
            continue;
        if (word(subtable) != by_glyph) {
            const std::size_t row = glyph_class(subtable + word(subtable + 8), left);
            const std::size_t column = glyph_class(subtable + word(subtable + 10), right);
            return std::int16_t(word(subtable + 16 + 2 * (row * word(subtable + 14) + column)));
        }
        const std::size_t pairs = subtable + word(subtable + 10 + 2 * std::size_t(index));
        for (unsigned i = 0; i < word(pairs); ++i)
            if (word(pairs + 2 + 4 * i) == right)
                return std::int16_t(word(pairs + 4 + 4 * i));
    }
    return 0;
}

} // namespace korvel::gui
