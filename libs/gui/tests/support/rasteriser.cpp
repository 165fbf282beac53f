#include "gui/tests/support/rasteriser.h"

#include <array>

#include <imgui.h>

namespace korvel::gui {
namespace {

using Channels = std::array<float, 4>;
using Triangle = std::array<ImDrawVert, 3>;

Channels channels(Color color) {
    return {float(color.r), float(color.g), float(color.b), float(color.a)};
}

Channels sample(const Image& image, float u, float v) {
    const auto texel = [&](float x, float y) {
        const int column = std::clamp(int(x), 0, image.width - 1);
        const int row = std::clamp(int(y), 0, image.height - 1);
        return channels(image.pixels[std::size_t(row * image.width + column)]);
    };
    if (!image.smooth)
        return texel(u * float(image.width), v * float(image.height));
    const float x = u * float(image.width) - 0.5f, left = std::floor(x);
    const float y = v * float(image.height) - 0.5f, top = std::floor(y);
    const Channels a = texel(left, top), b = texel(left + 1, top), c = texel(left, top + 1),
                   d = texel(left + 1, top + 1);
    Channels mixed;
    for (std::size_t i = 0; i < 4; ++i)
        mixed[i] = std::lerp(std::lerp(a[i], b[i], x - left), std::lerp(c[i], d[i], x - left), y - top);
    return mixed;
}

/// Twice the signed area of a triangle. Doubles make it exact, so that neighbours agree on the edge they share.
double edge(ImVec2 a, ImVec2 b, ImVec2 p) {
    return (double(b.x) - a.x) * (double(p.y) - a.y) - (double(b.y) - a.y) * (double(p.x) - a.x);
}

/// A pixel centre exactly on an edge belongs to the triangle whose top or left edge that is.
bool inside(double side, ImVec2 a, ImVec2 b) {
    return side > 0 || (side == 0 && (b.y < a.y || (b.y == a.y && b.x > a.x)));
}

/// The premultiplied colour of a triangle at the given barycentric weights.
Channels shade(const Triangle& triangle, const std::array<float, 3>& weights, const Image& texture) {
    Channels tint{};
    ImVec2 uv;
    for (std::size_t k = 0; k < 3; ++k) {
        uv = {uv.x + weights[k] * triangle[k].uv.x, uv.y + weights[k] * triangle[k].uv.y};
        for (std::size_t i = 0; i < 4; ++i)
            tint[i] += weights[k] * float(triangle[k].col >> 8 * i & 255) / 255;
    }
    Channels color = sample(texture, uv.x, uv.y);
    for (std::size_t i = 0; i < 4; ++i)
        color[i] *= i < 3 ? tint[i] * tint[3] : tint[3];
    return color;
}

void blend(Color& pixel, const Channels& over) {
    const Channels under = channels(pixel);
    const auto mixed = [&](std::size_t i) {
        return std::uint8_t(std::min(255.0f, over[i] + under[i] * (1 - over[3] / 255) + 0.5f));
    };
    pixel = {mixed(0), mixed(1), mixed(2), mixed(3)};
}

void fill(Triangle triangle, const Image& texture, const Rect& clip, Image& target) {
    if (edge(triangle[0].pos, triangle[1].pos, triangle[2].pos) < 0)
        std::swap(triangle[1], triangle[2]);
    const ImVec2 a = triangle[0].pos, b = triangle[1].pos, c = triangle[2].pos;
    const double area = edge(a, b, c);
    const Rect box = Rect::spanning({a.x, a.y}, {b.x, b.y}).united({{c.x, c.y}, {c.x, c.y}}).intersection(clip);
    if (!(area > 0) || box.empty())
        return;
    const bool uniform = std::ranges::all_of(triangle, [&](const ImDrawVert& vertex) {
        return vertex.col == triangle[0].col && vertex.uv.x == triangle[0].uv.x && vertex.uv.y == triangle[0].uv.y;
    });
    const Channels flat = shade(triangle, {1, 0, 0}, texture);
    for (int y = int(box.top()); float(y) < box.bottom(); ++y) {
        for (int x = int(box.left()); float(x) < box.right(); ++x) {
            const ImVec2 p{float(x) + 0.5f, float(y) + 0.5f};
            const double wa = edge(b, c, p), wb = edge(c, a, p), wc = edge(a, b, p);
            if (!inside(wa, b, c) || !inside(wb, c, a) || !inside(wc, a, b))
                continue;
            blend(target.pixels[std::size_t(y * target.width + x)],
                  uniform ? flat : shade(triangle, {float(wa / area), float(wb / area), float(wc / area)}, texture));
        }
    }
}

} // namespace

void rasterise(const ImDrawList& triangles, Image& target) {
    const Rect whole{{}, {float(target.width), float(target.height)}};
    for (const ImDrawCmd& command : triangles.CmdBuffer) {
        const ImVec4 clip = command.ClipRect;
        const ImDrawVert* vertices = triangles.VtxBuffer.Data + command.VtxOffset;
        const ImDrawIdx* indices = triangles.IdxBuffer.Data + command.IdxOffset;
        for (unsigned i = 0; i < command.ElemCount; i += 3)
            fill({vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]]},
                 *static_cast<const Image*>(command.TextureId),
                 whole.intersection({{clip.x, clip.y}, {clip.z, clip.w}}), target);
    }
}

} // namespace korvel::gui
