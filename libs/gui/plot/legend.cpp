#include "gui/plot/legend.h"

#include "gui/plot/item_painter.h"

#include <algorithm>

namespace korvel::gui {
namespace {

constexpr float inset = 6;
constexpr float padding = 3;
constexpr float row_height = 17;
constexpr float entry_margin = 5;
constexpr float swatch_width = 20;
constexpr float label_start = entry_margin + swatch_width + 6;
constexpr float narrowest_label = 12;
constexpr float hidden_opacity = 0.35f;
constexpr TextStyle label_style{.size = 11.5f};

/// The width to which the labels of the columns are cut so that they fill `room` together: none when all fit whole,
/// else one cap for the longest, so that short names never cost a long one its letters.
float label_cap(std::vector<float> natural, float room) {
    std::ranges::sort(natural);
    float shorter = 0;
    for (std::size_t i = 0; i < natural.size(); ++i) {
        const float cap = (room - shorter) / float(natural.size() - i);
        if (natural[i] > cap)
            return cap;
        shorter += natural[i];
    }
    return unbounded;
}

} // namespace

LegendBox::LegendBox(Ui& ui, Id id, const Legend& legend, const Rect& frame, std::span<const PlotItem> items,
                     std::vector<std::string>& hidden)
    : ui_(ui), frame_(frame), opacity_(legend.opacity) {
    for (const PlotItem& item : items) {
        const auto same = std::find_if(entries_.begin(), entries_.end(),
                                       [&](const Entry& entry) { return entry.item->look.name == item.look.name; });
        if (same != entries_.end())
            same->one_colour &=
                same->item->look.color == item.look.color || std::holds_alternative<PlotItem::Span>(item.shape);
        else if (!item.look.name.empty())
            entries_.push_back({&item});
    }
    if (entries_.empty())
        return;
    lay_out(frame.shrunk(inset), legend.corner);

    for (Entry& entry : entries_) {
        const std::string& name = entry.item->look.name;
        const Response response = ui.interact(entry.rect, id.with(name), Sense::Click).cursor(Cursor::Hand);
        if (response.clicked && std::erase(hidden, name) == 0)
            hidden.push_back(name);
        entry.hidden = std::find(hidden.begin(), hidden.end(), name) != hidden.end();
        if (response.hovered)
            hovered_ = name;
        if (entry.label->elided)
            response.tooltip(name);
        ui.describe(response, {.role = Role::Switch, .label = name, .selected = !entry.hidden});
    }
}

/// Fills as few columns as the height allows, and shortens the names when those are too wide.
void LegendBox::lay_out(const Rect& room, Anchor corner) {
    const auto most_rows = std::size_t(std::max(1.0f, (room.height() - 2 * padding) / row_height));
    const std::size_t columns = (entries_.size() + most_rows - 1) / most_rows;
    const std::size_t rows = (entries_.size() + columns - 1) / columns;
    const auto column_of = [&](std::size_t first) {
        return std::span(entries_).subspan(first, std::min(rows, entries_.size() - first));
    };

    std::vector<float> natural;
    for (std::size_t first = 0; first < entries_.size(); first += rows) {
        float widest = 0;
        for (const Entry& entry : column_of(first))
            widest = std::max(widest, ui_.text_size(entry.item->look.name, label_style).x);
        natural.push_back(widest);
    }
    const float chrome = float(columns) * (label_start + entry_margin);
    const float widest_label =
        std::max(label_cap(std::move(natural), room.width() - 2 * padding - chrome), narrowest_label);

    float left = 0;
    for (std::size_t first = 0; first < entries_.size(); first += rows) {
        const std::span column = column_of(first);
        float width = 0;
        for (Entry& entry : column) {
            entry.label =
                ui_.layout_text(entry.item->look.name, label_style, {.max_width = widest_label, .elide = true});
            width = std::max(width, label_start + entry.label->size.x + entry_margin);
        }
        for (std::size_t row = 0; row < column.size(); ++row)
            column[row].rect = Rect::from_size({left, float(row) * row_height}, {width, row_height});
        left += width;
    }
    box_ = Rect::anchored(room.at(corner), corner, {left + 2 * padding, float(rows) * row_height + 2 * padding});
    for (Entry& entry : entries_)
        entry.rect = entry.rect.translated(box_.min + Vec2{padding, padding});
}

void LegendBox::paint() const {
    if (entries_.empty())
        return;
    const ThemePalette& theme = ui_.themed_text_style();
    const Painter painter = ui_.painter().clipped(frame_);
    painter.box(box_, {.fill = theme.card_fill.faded(opacity_), .stroke = {1, theme.border}, .radius = 5});
    for (const Entry& entry : entries_) {
        if (entry.item->look.name == hovered_)
            painter.fill(entry.rect, theme.hovered.weak_fill, 3);
        const Painter row = painter.faded(entry.hidden ? hidden_opacity : 1);
        if (entry.one_colour)
            paint_swatch(row, entry);
        row.text({entry.rect.left() + label_start, entry.rect.center().y - entry.label->size.y / 2}, entry.label,
                 theme.text);
    }
}

void LegendBox::paint_swatch(const Painter& painter, const Entry& entry) const {
    const Line& look = entry.item->look;
    const Rect swatch = Rect::anchored(entry.rect.at(anchor::left) + Vec2{entry_margin, 0}, anchor::left,
                                       {swatch_width, row_height / 2});
    if (const auto* dots = std::get_if<PlotItem::Dots>(&entry.item->shape))
        return painter.circle(swatch.center(), 3.5f, dots->filled ? *look.color : transparent, {1, *look.color});
    if (const auto* span = std::get_if<PlotItem::Span>(&entry.item->shape))
        return painter.box(swatch, {.fill = span->fill, .stroke = {1, *look.color}, .radius = 2});
    // Shortened, so that the swatch shows at least two dashes.
    const LineStyle style{look.style.kind, std::min(look.style.length, 4 + look.style.length * 0.36f)};
    const Vec2 ends[] = {swatch.at(anchor::left), swatch.at(anchor::right)};
    paint_path(painter, ends, {2, *look.color}, style);
}

} // namespace korvel::gui
