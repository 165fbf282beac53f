#include "bem/gpu/clusters.h"

#include "base/numeric.h"

#include <cfloat>
#include <numeric>

namespace korvel::bem {
namespace {

constexpr std::size_t most_corners_on_row = 16;
constexpr std::size_t nowhere = SIZE_MAX;

/// Each centroid's place along the Z-order curve through their bounding cube.
std::vector<std::uint64_t> morton_codes(const Mesh& mesh) {
    constexpr int bits = 21;
    constexpr std::array axes = {&Vec3::x, &Vec3::y, &Vec3::z};
    std::vector<Vec3> centroids;
    for (std::size_t triangle = 0; triangle < mesh.triangles.size(); ++triangle)
        centroids.push_back(mesh.triangle_centroid(triangle));
    const auto [low, high] = bounds_of(centroids);
    const double extent = std::max({DBL_MIN, high.x - low.x, high.y - low.y, high.z - low.z});

    std::vector<std::uint64_t> codes(centroids.size());
    for (std::size_t triangle = 0; triangle < codes.size(); ++triangle) {
        for (std::size_t axis = 0; axis < axes.size(); ++axis) {
            const double scaled = (centroids[triangle] - low).*axes[axis] / extent * (1 << bits);
            const auto cell = std::min<std::uint64_t>(saturate_cast<std::uint64_t>(scaled), (1 << bits) - 1);
            for (int bit = 0; bit < bits; ++bit)
                codes[triangle] |= (cell >> bit & 1) << (3 * bit + axis);
        }
    }
    return codes;
}

class ClusterBuilder {
public:
    ClusterBuilder(const Mesh& mesh, std::size_t part_triangle_count)
        : mesh_(mesh), part_size_(part_triangle_count), codes_(morton_codes(mesh)), around_(triangles_by_vertex(mesh)),
          offered_to_(mesh.triangles.size(), nowhere), row_slots_(mesh.vertices.size(), nowhere) {
        tables_.placements.assign(mesh.triangles.size(), nowhere);
    }

    ClusterTables build() && {
        std::vector<std::size_t> seeds(mesh_.triangles.size());
        std::iota(seeds.begin(), seeds.end(), 0);
        std::ranges::stable_sort(seeds, {}, [&](std::size_t seed) { return std::pair(image_of(seed), codes_[seed]); });
        for (const std::size_t seed : seeds)
            if (tables_.placements[seed] == nowhere)
                grow_cluster(seed);
        return std::move(tables_);
    }

private:
    std::size_t image_of(std::size_t triangle) const { return triangle / part_size_; }
    bool is_row(std::size_t vertex) const { return row_slots_[vertex] / CLUSTER == cluster_; }

    void grow_cluster(std::size_t seed) {
        cluster_ = tables_.cluster_count();
        const std::size_t end = (cluster_ + 1) * CLUSTER;
        tables_.cl_triangles.resize(end, EMPTY);
        tables_.cl_vertices.resize(end, EMPTY);
        tables_.cl_corners.resize(end, 0);
        tables_.cl_plans.resize(4 * end, EMPTY);
        tables_.test_clusters += image_of(seed) == 0;
        corner_counts_.clear();
        frontier_ = {seed};

        for (std::size_t position = 0; position < CLUSTER; ++position) {
            const std::optional<std::size_t> triangle = take_best_of_frontier();
            if (!triangle)
                break;
            place(*triangle, position);
        }
    }

    /// How many rows a triangle would add, if the cluster has room for it.
    std::optional<std::size_t> new_rows_of(std::size_t triangle) const {
        std::size_t count = 0;
        for (const std::size_t vertex : mesh_.triangles[triangle]) {
            if (is_row(vertex) && corner_counts_[row_slots_[vertex] % CLUSTER] == most_corners_on_row)
                return std::nullopt;
            count += !is_row(vertex);
        }
        return corner_counts_.size() + count <= CLUSTER ? std::optional(count) : std::nullopt;
    }

    std::optional<std::size_t> take_best_of_frontier() {
        const auto cost = [&](std::size_t triangle) {
            return std::pair(new_rows_of(triangle).value_or(nowhere), codes_[triangle]);
        };
        const auto best = std::ranges::min_element(frontier_, {}, cost);
        if (best == frontier_.end() || !new_rows_of(*best))
            return std::nullopt;
        const std::size_t triangle = std::exchange(*best, frontier_.back());
        frontier_.pop_back();
        return triangle;
    }

    void place(std::size_t triangle, std::size_t position) {
        const std::size_t slot = cluster_ * CLUSTER + position;
        tables_.placements[triangle] = slot;
        tables_.cl_triangles[slot] = static_cast<Word>(triangle);
        for (std::size_t corner = 0; corner < 3; ++corner) {
            const std::size_t vertex = mesh_.triangles[triangle][corner];
            tables_.cl_corners[slot] |= static_cast<Word>(add_corner(vertex, 4 * position + corner) << (8 * corner));
            for (const std::size_t neighbour : around_[vertex])
                if (tables_.placements[neighbour] == nowhere && image_of(neighbour) == image_of(triangle) &&
                    std::exchange(offered_to_[neighbour], cluster_) != cluster_)
                    frontier_.push_back(neighbour);
        }
    }

    /// Adds a corner to the plan of its vertex's row, and returns that row.
    std::size_t add_corner(std::size_t vertex, std::size_t plan_entry) {
        if (!is_row(vertex)) {
            row_slots_[vertex] = cluster_ * CLUSTER + corner_counts_.size();
            tables_.cl_vertices[row_slots_[vertex]] = static_cast<Word>(vertex);
            corner_counts_.push_back(0);
        }
        const std::size_t row = row_slots_[vertex] % CLUSTER;
        const auto plan = std::as_writable_bytes(std::span(tables_.cl_plans).subspan(4 * row_slots_[vertex], 4));
        plan[corner_counts_[row]++] = static_cast<std::byte>(plan_entry);
        return row;
    }

    const Mesh& mesh_;
    std::size_t part_size_;
    std::vector<std::uint64_t> codes_;
    Grouping around_;
    ClusterTables tables_;
    // These two name the last cluster concerned, so nothing is cleared between clusters.
    std::vector<std::size_t> offered_to_;
    std::vector<std::size_t> row_slots_;
    // The cluster that is growing.
    std::size_t cluster_ = 0;
    std::vector<std::size_t> corner_counts_;
    std::vector<std::size_t> frontier_;
};

} // namespace

ClusterTables build_clusters(const Mesh& mesh, std::size_t part_triangle_count) {
    return ClusterBuilder(mesh, part_triangle_count).build();
}

} // namespace korvel::bem
