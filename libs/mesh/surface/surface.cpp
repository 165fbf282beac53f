#include "mesh/surface/surface.h"

#include <algorithm>

namespace korvel::mesh {
namespace {

using Edge = std::pair<std::size_t, std::size_t>;

std::vector<Edge> sorted_edges(std::span<const Triangle> triangles) {
    std::vector<Edge> edges;
    edges.reserve(3 * triangles.size());
    for (const auto [a, b, c] : triangles)
        edges.insert(edges.end(), {{a, b}, {b, c}, {c, a}});
    std::ranges::sort(edges);
    return edges;
}

/// Those of the sorted edges whose reverse is not among them.
std::vector<Edge> open_edges(const std::vector<Edge>& edges) {
    std::vector<Edge> open;
    for (const auto& [from, to] : edges)
        if (!std::ranges::binary_search(edges, Edge{to, from}))
            open.emplace_back(from, to);
    return open;
}

} // namespace

std::optional<VertexLoop> open_edge_loop(std::span<const Triangle> triangles) {
    const std::vector<Edge> open = open_edges(sorted_edges(triangles));
    if (open.empty())
        return std::nullopt;
    VertexLoop loop;
    std::size_t vertex = open.front().first;
    do {
        const auto edge = std::ranges::lower_bound(open, vertex, {}, &Edge::first);
        if (edge == open.end() || edge->first != vertex || loop.size() == open.size())
            return std::nullopt;
        loop.push_back(std::exchange(vertex, edge->second));
    } while (vertex != loop.front());
    return loop.size() == open.size() ? std::optional(loop) : std::nullopt;
}

bool is_closed(std::span<const Triangle> triangles) {
    const std::vector<Edge> edges = sorted_edges(triangles);
    return std::ranges::adjacent_find(edges) == edges.end() && open_edges(edges).empty();
}

} // namespace korvel::mesh
