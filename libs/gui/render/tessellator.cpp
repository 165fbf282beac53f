#include "gui/render/tessellator.h"

#include <array>
#include <numbers>
#include <stdexcept>

#include <imgui.h>
#include <imgui_internal.h>

namespace korvel::gui {
namespace {

/// ImGui's indices have 16 bits, so long lines and large meshes go in pieces.
constexpr int max_points_per_stroke = 8192;
constexpr std::size_t max_vertices_per_piece = 65535;
constexpr std::size_t indices_per_piece = 3 * 16384;
constexpr float quarter_turn = std::numbers::pi_v<float> / 2;

ImVec2 im(Vec2 v) {
    return {v.x, v.y};
}
Vec2 rounded(Vec2 v) {
    return {std::floor(v.x + 0.5f), std::floor(v.y + 0.5f)};
}

/// Appends the outline of a rounded rectangle, clockwise, with `segments` + 1 points for each round corner.
void add_outline(ImVector<ImVec2>& path, const Rect& rect, const std::array<float, 4>& radii, int segments) {
    constexpr Anchor corners[] = {anchor::top_left, anchor::top_right, anchor::bottom_right, anchor::bottom_left};
    for (std::size_t corner = 0; corner < 4; ++corner) {
        const float radius = radii[corner];
        const Vec2 center = rect.shrunk(std::max(radius, 0.0f)).at(corners[corner]);
        if (radius <= 0)
            path.push_back(im(center));
        for (int i = 0; radius > 0 && i <= segments; ++i) {
            const float angle = quarter_turn * (float(corner + 2) + float(i) / float(segments));
            path.push_back(im(center + Vec2{std::cos(angle), std::sin(angle)} * radius));
        }
    }
}

} // namespace

std::uint32_t straight_alpha(Color color) {
    if (color.a == 255 || color.a == 0)
        return IM_COL32(color.r, color.g, color.b, color.a);
    const auto divided = [&](int channel) { return std::min(255, (255 * channel + color.a / 2) / color.a); };
    return IM_COL32(divided(color.r), divided(color.g), divided(color.b), color.a);
}

class Tessellator::Pass {
public:
    Pass(Tessellator& owner, Vec2 window_size, float scale) : owner_(owner), list_(*owner.list_), scale_(scale) {
        owner.textures_.clear();
        owner.shared_->TexUvWhitePixel = im(owner.atlas_.opaque_uv());
        list_._ResetForNewFrame();
        list_.PushTextureID(const_cast<Image*>(&owner.atlas_.image()));
        set_clip({{}, window_size});
    }

    void add(const ShapeList& layer) {
        points_ = layer.points;
        for (const Shape& shape : layer.shapes) {
            if (shape.clip.empty())
                continue;
            if (shape.clip != clip_) {
                list_.PopClipRect();
                set_clip(shape.clip);
            }
            std::visit([this](const auto& what) { draw(what); }, shape.what);
        }
    }

private:
    Rect snapped(const Rect& rect) const { return {rounded(rect.min * scale_), rounded(rect.max * scale_)}; }
    float whole_pixels(float width) const { return std::max(1.0f, std::round(width * scale_)); }
    static bool shows(Stroke stroke) { return stroke.width > 0 && stroke.color.a > 0; }

    void set_clip(const Rect& clip) {
        clip_ = clip;
        list_.PushClipRect(im(snapped(clip).min), im(snapped(clip).max));
    }

    /// A line thinner than a pixel is drawn one pixel wide and paler.
    ImU32 stroke_color(Stroke stroke) const {
        return straight_alpha(stroke.color.faded(std::min(1.0f, stroke.width * scale_)));
    }

    void trace_box(const Rect& rect, const Corners& corners, float inset) {
        const float limit = std::min(rect.width(), rect.height()) / 2;
        std::array radii{corners.top_left, corners.top_right, corners.bottom_right, corners.bottom_left};
        for (float& radius : radii)
            radius = std::min(radius * scale_, limit) - inset;
        add_outline(list_._Path, rect.shrunk(inset), radii, std::ranges::max(radii) > 6 ? 8 : 4);
        // Where two corners meet in a half circle, their doubled point would have no normal.
        ImVector<ImVec2>& path = list_._Path;
        const auto same = [](ImVec2 a, ImVec2 b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y) < 0.01f; };
        path.shrink(int(std::unique(path.begin(), path.end(), same) - path.begin()));
        if (same(path.front(), path.back()))
            path.pop_back();
    }

    void draw(const BoxShape& box) {
        const Frame& frame = box.frame;
        const Rect rect = snapped(box.rect);
        if (rect.empty())
            return;
        if (frame.shadow.color.a > 0)
            draw_shadow(rect, frame.radius.top_left * scale_, frame.shadow);
        if (frame.fill.a > 0) {
            trace_box(rect, frame.radius, 0);
            if (list_._Path.Size == 4)
                list_.AddRectFilled(im(rect.min), im(rect.max), straight_alpha(frame.fill));
            else
                list_.PathFillConvex(straight_alpha(frame.fill));
            list_.PathClear();
        }
        if (shows(frame.stroke)) {
            const float width = whole_pixels(frame.stroke.width);
            trace_box(rect, frame.radius, width / 2);
            list_.PathStroke(straight_alpha(frame.stroke.color), ImDrawFlags_Closed, width);
        }
    }

    /// Rings around a solid core, whose opacity falls off as that of a blurred edge does.
    void draw_shadow(const Rect& caster, float radius, const ThemeShadow& shadow) {
        constexpr int segments = 6;
        constexpr int ring = 4 * (segments + 1);
        constexpr float falloff[] = {1, 0.85f, 0.5f, 0.15f, 0};
        constexpr int rings = int(std::size(falloff));
        const Rect rect = caster.translated(shadow.offset * scale_).expanded(shadow.spread * scale_);
        const float half = std::min(rect.width(), rect.height()) / 2;
        list_.PrimReserve(3 * (ring - 2) + 6 * ring * (rings - 1), ring * rings);
        const unsigned first = list_._VtxCurrentIdx;
        for (int r = 0; r < rings; ++r) {
            const float grown = std::max(shadow.blur * scale_ * (float(r) / (rings - 1) - 0.5f), 1 - half);
            const float corner = std::max(std::min(radius, half) + grown, 0.5f);
            add_outline(list_._Path, rect.expanded(grown), {corner, corner, corner, corner}, segments);
            for (const ImVec2& point : list_._Path)
                list_.PrimWriteVtx(point, list_._Data->TexUvWhitePixel, straight_alpha(shadow.color.faded(falloff[r])));
            list_.PathClear();
        }
        const auto write = [&](std::initializer_list<int> indices) {
            for (const int index : indices)
                list_.PrimWriteIdx(ImDrawIdx(first + unsigned(index)));
        };
        for (int i = 2; i < ring; ++i)
            write({0, i - 1, i});
        for (int i = 0; i < ring * (rings - 1); ++i) {
            const int next = i - i % ring + (i + 1) % ring;
            write({i, next, next + ring, i, next + ring, i + ring});
        }
    }

    void draw(const RuleShape& rule) {
        if (!shows(rule.stroke))
            return;
        const float width = whole_pixels(rule.stroke.width);
        Rect rect = snapped(rule.along.intersection(clip_.expanded(rule.stroke.width)));
        float Vec2::*across = rule.along.height() == 0 ? &Vec2::y : &Vec2::x;
        rect.min.*across = std::floor(rule.along.min.*across * scale_ - width / 2 + 0.5f);
        rect.max.*across = rect.min.*across + width;
        list_.AddRectFilled(im(rect.min), im(rect.max), stroke_color(rule.stroke));
    }

    void draw(const PathShape& path) {
        const auto points = points_.subspan(path.first_point, path.point_count);
        if (path.kind == PathKind::Polygon)
            return draw_polygon(points, path);
        if (!shows(path.stroke))
            return;
        if (path.kind == PathKind::Bars)
            return draw_bars(points, path.stroke);
        const ImU32 color = stroke_color(path.stroke);
        const float width = path.stroke.width * scale_;
        if (path.kind == PathKind::Polyline)
            return draw_polyline(points, color, width);
        for (std::size_t i = 0; i + 1 < points.size(); i += 2)
            draw_segment(points[i] * scale_, points[i + 1] * scale_, color, width);
    }

    /// Smooths the ends too, or the dots of a dotted line would differ with their place among the pixels.
    void draw_segment(Vec2 from, Vec2 to, ImU32 color, float width) {
        const float length = (to - from).length();
        if (!(length > 0))
            return;
        const Vec2 heading = (to - from) / length;
        const Vec2 middle = (from + to) / 2;
        const Vec2 along = heading * std::max(length, 1.0f) / 2;
        const Vec2 across = Vec2{-heading.y, heading.x} * std::max(width, 1.0f) / 2;
        const ImVec2 corners[] = {im(middle - along - across), im(middle + along - across), im(middle + along + across),
                                  im(middle - along + across)};
        list_.AddConvexPolyFilled(corners, 4, color);
    }

    void draw_bars(std::span<const Vec2> ends, Stroke stroke) {
        const ImU32 color = stroke_color(stroke);
        const float width = std::max(1.0f, std::floor(stroke.width * scale_));
        const float overhang = stroke.width * scale_ / 2;
        while (ends.size() >= 2) {
            const int count = std::min(int(ends.size() / 2), max_points_per_stroke);
            list_.PrimReserve(6 * count, 4 * count);
            for (int i = 0; i < count; ++i, ends = ends.subspan(2)) {
                const auto left = float(int(ends[0].x * scale_) - int(width) / 2);
                list_.PrimRect({left, ends[0].y * scale_ - overhang}, {left + width, ends[1].y * scale_ + overhang},
                               color);
            }
        }
    }

    /// Starts afresh at sharp turns, where a mitred joint would overshoot the peak of a curve.
    void draw_polyline(std::span<const Vec2> points, ImU32 color, float width) {
        Vec2 last = points[0] * scale_;
        Vec2 heading;
        list_.PathLineTo(im(last));
        for (const Vec2 point : points.subspan(1)) {
            const Vec2 step = point * scale_ - last;
            if (std::abs(step.x) + std::abs(step.y) < 0.01f)
                continue;
            if (step.x * heading.x + step.y * heading.y < 0 || list_._Path.Size == max_points_per_stroke) {
                list_.PathStroke(color, ImDrawFlags_None, width);
                list_.PathLineTo(im(last));
            }
            last = point * scale_;
            heading = step;
            list_.PathLineTo(im(last));
        }
        list_.PathStroke(color, ImDrawFlags_None, width);
    }

    void draw_polygon(std::span<const Vec2> points, const PathShape& path) {
        ImVector<ImVec2>& outline = list_._Path;
        float twice_area = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Vec2 a = points[i] - points[0];
            const Vec2 b = points[(i + 1) % points.size()] - points[0];
            twice_area += a.x * b.y - a.y * b.x;
            outline.push_back(im(points[i] * scale_));
        }
        if (twice_area < 0)
            std::reverse(outline.begin(), outline.end()); // ImGui smooths clockwise outlines.
        if (path.fill.a > 0)
            list_.AddConvexPolyFilled(outline.Data, outline.Size, straight_alpha(path.fill));
        if (shows(path.stroke))
            list_.PathStroke(stroke_color(path.stroke), ImDrawFlags_Closed, path.stroke.width * scale_);
        list_.PathClear();
    }

    void draw(const CircleShape& circle) {
        const float radius = circle.radius * scale_;
        const ImVec2 center = im(circle.center * scale_);
        list_.AddCircleFilled(center, radius, straight_alpha(circle.fill));
        if (shows(circle.stroke)) // ImGui draws the line half a pixel inside the radius that it is given.
            list_.AddCircle(center, radius + 0.5f, stroke_color(circle.stroke), 0, circle.stroke.width * scale_);
    }

    void draw(const TextShape& text) {
        const TextLayout& layout = *text.layout;
        for (const TextLayout::Line& line : layout.lines) {
            const float top = text.top_left.y + line.top;
            if (text.angle_rad != 0 || (top < clip_.bottom() && top + line.height > clip_.top()))
                draw_line(text, line);
        }
    }

    void draw_line(const TextShape& text, const TextLayout::Line& line) {
        const Vec2 origin = rounded(text.top_left * scale_);
        const Vec2 right{std::cos(text.angle_rad), std::sin(text.angle_rad)};
        const auto quad = [&](const Rect& rect, const Rect& uv, ImU32 color) {
            const auto turned = [&](Anchor corner) {
                return im(origin + right * rect.at(corner).x + Vec2{-right.y, right.x} * rect.at(corner).y);
            };
            list_.PrimReserve(6, 4);
            list_.PrimQuadUV(turned(anchor::top_left), turned(anchor::top_right), turned(anchor::bottom_right),
                             turned(anchor::bottom_left), im(uv.min), im(uv.at(anchor::top_right)), im(uv.max),
                             im(uv.at(anchor::bottom_left)), color);
        };
        const float baseline = std::round(line.baseline * scale_);
        for (std::uint32_t i = line.first_glyph; i < line.end_glyph; ++i) {
            const TextLayout::Glyph& glyph = text.layout->glyphs[i];
            const TextStyle& style = text.layout->styles[glyph.run];
            const ImU32 color = straight_alpha(style.color.value_or(text.color).faded(text.opacity));
            if (style.underline) {
                const Vec2 start{glyph.x * scale_, baseline + whole_pixels(1.5f)};
                const Vec2 opaque = owner_.atlas_.opaque_uv();
                quad(Rect::from_size(start, {glyph.advance * scale_, whole_pixels(1)}), {opaque, opaque}, color);
            }
            if (glyph.shape == 0)
                continue;
            const auto steps = int(std::lround(std::max(glyph.x, 0.0f) * scale_ * GlyphAtlas::subpixel_steps));
            const auto& sprite =
                owner_.atlas_.sprite(glyph.shape, style.size * scale_, steps % GlyphAtlas::subpixel_steps);
            quad(sprite.pixels.translated({float(steps / GlyphAtlas::subpixel_steps), baseline}), sprite.uv, color);
        }
    }

    void draw(const ImageShape& image) {
        owner_.textures_.push_back(image.texture);
        list_.AddImage(const_cast<Image*>(image.texture.get()), im(image.rect.min * scale_),
                       im(image.rect.max * scale_), im(image.uv.min), im(image.uv.max), straight_alpha(image.tint));
    }

    void draw(const MeshShape& shape) {
        const std::span<const Mesh::Vertex> vertices = shape.mesh.vertices();
        const auto write_vertex = [&](std::uint32_t index) {
            if (index >= vertices.size())
                throw std::out_of_range("a mesh's index beyond its vertices");
            const Mesh::Vertex& vertex = vertices[index];
            list_.PrimWriteVtx(im((vertex.position + shape.offset) * scale_), list_._Data->TexUvWhitePixel,
                               straight_alpha(shape.opacity < 1 ? vertex.color.faded(shape.opacity) : vertex.color));
        };
        for (std::span rest = shape.mesh.indices(); rest.size() >= 3;) {
            const auto piece = rest.first(std::min(rest.size() / 3 * 3, indices_per_piece));
            rest = rest.subspan(piece.size());
            // Triangles whose vertices lie close together in the list go on sharing them.
            const auto [low, high] = std::ranges::minmax(piece);
            const bool shared = high - low < std::min(max_vertices_per_piece, piece.size());
            list_.PrimReserve(int(piece.size()), int(shared ? high - low + 1 : piece.size()));
            const unsigned first = list_._VtxCurrentIdx;
            for (std::uint32_t index = low; shared && index <= high; ++index)
                write_vertex(index);
            for (const std::uint32_t index : piece) {
                list_.PrimWriteIdx(ImDrawIdx(shared ? first + index - low : list_._VtxCurrentIdx));
                if (!shared)
                    write_vertex(index);
            }
        }
    }

    Tessellator& owner_;
    ImDrawList& list_;
    float scale_;
    Rect clip_;
    std::span<const Vec2> points_;
};

Tessellator::Tessellator(Fonts& fonts)
    : atlas_(fonts), shared_(std::make_unique<ImDrawListSharedData>()),
      list_(std::make_unique<ImDrawList>(shared_.get())) {
    shared_->SetCircleTessellationMaxError(0.1f);
    shared_->InitialFlags =
        ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AllowVtxOffset;
}

Tessellator::~Tessellator() = default;

ImDrawList& Tessellator::tessellate(std::span<const ShapeList* const> layers, Vec2 window_size,
                                    float pixels_per_point) {
    constexpr int max_attempts = 4;
    for (int attempt = 0; attempt == 0 || (atlas_.full() && attempt < max_attempts); ++attempt) {
        if (atlas_.full())
            atlas_.make_room();
        Pass pass(*this, window_size, pixels_per_point);
        for (const ShapeList* layer : layers)
            pass.add(*layer);
    }
    list_->_PopUnusedDrawCmd();
    return *list_;
}

} // namespace korvel::gui
