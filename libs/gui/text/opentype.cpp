#include "gui/text/opentype.h"

#include <optional>
#include <utility>

namespace korvel::gui {
namespace {

struct LookupType {
    unsigned plain;
    unsigned extension;
};
constexpr LookupType pair_adjustment{2, 9};
constexpr LookupType single_substitution{1, 7};

constexpr std::size_t feature_list = 6;
constexpr std::size_t lookup_list = 8;
constexpr unsigned advance_only = 4;

/// Reads the big-endian words of a layout table; beyond its end they are 0.
struct Table {
    std::span<const std::uint8_t> bytes;

    unsigned word(std::size_t at) const { return at + 1 < bytes.size() ? unsigned(bytes[at] << 8 | bytes[at + 1]) : 0; }
    /// Where the offset in a field of the part at `part` leads.
    std::size_t follow(std::size_t part, std::size_t field) const { return part + word(part + field); }
    /// Most parts come in two formats: the first goes glyph by glyph, the second by ranges or classes.
    bool first_format(std::size_t part) const { return word(part) == 1; }

    /// The record of a part in the second format whose range holds a glyph.
    std::optional<std::size_t> range_of(std::size_t part, unsigned glyph) const {
        for (std::size_t i = 0, range = part + 4; i < word(part + 2); ++i, range += 6)
            if (word(range) <= glyph && glyph <= word(range + 2))
                return range;
        return std::nullopt;
    }

    /// The index of a glyph among those that a subtable covers.
    std::optional<std::size_t> coverage_index(std::size_t subtable, unsigned glyph) const {
        const std::size_t coverage = follow(subtable, 2);
        if (first_format(coverage)) {
            for (std::size_t i = 0; i < word(coverage + 2); ++i)
                if (word(coverage + 4 + 2 * i) == glyph)
                    return i;
        } else if (const auto range = range_of(coverage, glyph)) {
            return word(*range + 4) + glyph - word(*range);
        }
        return std::nullopt;
    }

    std::size_t glyph_class(std::size_t classes, unsigned glyph) const {
        if (first_format(classes)) {
            const unsigned index = glyph - word(classes + 2);
            return index < word(classes + 4) ? word(classes + 6 + 2 * index) : 0;
        }
        const auto range = range_of(classes, glyph);
        return range ? word(*range + 4) : 0;
    }

    /// The subtables of a lookup, if it is of this type.
    std::vector<std::size_t> subtables(std::size_t lookup_index, LookupType type) const {
        const std::size_t lookup = follow(word(lookup_list), 2 + 2 * lookup_index);
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < word(lookup + 4); ++i) {
            const std::size_t subtable = follow(lookup, 6 + 2 * i);
            if (word(lookup) == type.plain)
                found.push_back(subtable);
            else if (word(lookup) == type.extension && word(subtable + 2) == type.plain)
                found.push_back(subtable + (word(subtable + 4) << 16 | word(subtable + 6)));
        }
        return found;
    }

    /// The indices of the lookups of a feature.
    std::vector<std::size_t> lookups_of(std::string_view tag) const {
        const std::size_t features = word(feature_list);
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < word(features) && found.empty(); ++i) {
            const std::size_t record = features + 2 + 6 * i;
            if (word(record) != unsigned(tag[0] << 8 | tag[1]) || word(record + 2) != unsigned(tag[2] << 8 | tag[3]))
                continue;
            const std::size_t feature = features + word(record + 4);
            for (std::size_t k = 0; k < word(feature + 2); ++k)
                found.push_back(word(feature + 4 + 2 * k));
        }
        return found;
    }
};

} // namespace

KerningTable::KerningTable(std::vector<std::uint8_t> gpos) : gpos_(std::move(gpos)) {
    const Table table{gpos_};
    for (const std::size_t lookup : table.lookups_of("kern"))
        for (const std::size_t subtable : table.subtables(lookup, pair_adjustment))
            if (table.word(subtable + 4) == advance_only && table.word(subtable + 6) == 0)
                subtables_.push_back(subtable);
}

int KerningTable::between(unsigned left, unsigned right) const {
    const Table table{gpos_};
    for (const std::size_t subtable : subtables_) {
        const auto index = table.coverage_index(subtable, left);
        if (!index)
            continue;
        if (!table.first_format(subtable)) {
            const std::size_t row = table.glyph_class(table.follow(subtable, 8), left);
            const std::size_t column = table.glyph_class(table.follow(subtable, 10), right);
            return std::int16_t(table.word(subtable + 16 + 2 * (row * table.word(subtable + 14) + column)));
        }
        const std::size_t pairs = table.follow(subtable, 10 + 2 * *index);
        for (std::size_t i = 0; i < table.word(pairs); ++i)
            if (table.word(pairs + 2 + 4 * i) == right)
                return std::int16_t(table.word(pairs + 4 + 4 * i));
    }
    return 0;
}

unsigned substituted(std::span<const std::uint8_t> gsub, std::string_view feature, unsigned glyph) {
    const Table table{gsub};
    for (const std::size_t lookup : table.lookups_of(feature))
        for (const std::size_t subtable : table.subtables(lookup, single_substitution))
            if (const auto index = table.coverage_index(subtable, glyph))
                return table.first_format(subtable) ? (glyph + table.word(subtable + 4)) & 0xffff
                                                    : table.word(subtable + 6 + 2 * *index);
    return glyph;
}

} // namespace korvel::gui
