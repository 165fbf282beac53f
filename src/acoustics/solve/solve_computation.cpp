#include "acoustics/solve/solve_computation.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/log.h"
#include "base/overloaded.h"
#include "base/parallel.h"
#include "base/stop_token.h"
#include "bem/cpu/series.h"
#include "bem/gpu/frequencies.h"
#include "bem/gpu/system.h"
#include "mesh/cabinet/validation.h"
#include "mesh/mesher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace korvel::acoustics {
namespace {

using bem::c64;
using bem::Matrix;

constexpr double target_edge_m = 343.0 / 7500.0; // The wavelength at 1000 Hz over 7.5.
constexpr double edge_growth = 0.15;
constexpr double largest_edge_m = 0.05;
constexpr double on_plane_m = 1e-7;
constexpr double lowest_floor_gap_mm = 20.0; // Closer than this, the box stands on the floor.
constexpr double facing = 0.999;

std::unexpected<EdgeModelReason> layout(std::string text) {
    return std::unexpected(EdgeModelReason{Layout{std::move(text)}});
}

double wavenumber(double freq_hz) {
    return 2.0 * std::numbers::pi * freq_hz / sound_speed_m_s;
}

/// The cabinet to mesh and the map from the enclosure frame into its frame.
struct SolveCabinet {
    mesh::Cabinet cabinet;
    EnclosureTransfer frame; ///< Only its transform and elements are set.
};

Vec3 times_matrix(const std::array<double, 9>& m, const Vec3& v) {
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

/// A direction of the enclosure frame in the solve frame.
Vec3 direction_in_solve_frame(const EnclosureTransfer& frame, const Vec3& v) {
    return times_matrix(frame.matrix, frame.quarter_turn ? Vec3{-v.y, v.x, v.z} : v);
}

std::expected<SolveCabinet, EdgeModelReason> build_solve_cabinet(const EnclosureSolveDescription& description) {
    const auto faces_vertically = [](const SolveElement& e) { return std::abs(e.normal.y) > facing; };
    const auto faces_sideways = [](const SolveElement& e) { return std::abs(e.normal.x) > facing; };
    const bool vertical = std::ranges::any_of(description.elements, faces_vertically);
    if (vertical && std::ranges::any_of(description.elements, faces_sideways))
        return std::unexpected(EdgeModelReason{SidesAndTop{}});

    SolveCabinet solve;
    EnclosureTransfer& frame = solve.frame;
    frame.quarter_turn = vertical;
    double width = description.box_mm[0] / 1000.0;
    double height = description.box_mm[1] / 1000.0;
    const double depth = description.box_mm[2] / 1000.0;
    if (frame.quarter_turn)
        std::swap(width, height);
    solve.cabinet = mesh::Cabinet::plain_box({}, width, height, depth);

    const mesh::Cabinet& box = solve.cabinet;
    const Vec3 origin = mesh::face_point(mesh::Face::Front, box, {0.0, height / 2.0, 0.0});
    const std::array<Vec3, 3> columns{mesh::face_point(mesh::Face::Front, box, {1.0, height / 2.0, 0.0}) - origin,
                                      mesh::face_point(mesh::Face::Front, box, {0.0, height / 2.0 + 1.0, 0.0}) - origin,
                                      mesh::face_point(mesh::Face::Front, box, {0.0, height / 2.0, 1.0}) - origin};
    frame.translation_m = origin;
    for (std::size_t c = 0; c < 3; ++c)
        frame.matrix[3 * c] = columns[c].x, frame.matrix[3 * c + 1] = columns[c].y,
                         frame.matrix[3 * c + 2] = columns[c].z;
    frame.z0_mm = description.box_mm[2] / 2.0;

    std::vector<mesh::Element> elements;
    for (const SolveElement& element : description.elements) {
        const Vec3 centre = frame.to_solve_frame(element.centre_mm);
        const Vec3 normal = direction_in_solve_frame(frame, element.normal);
        static constexpr std::array sides{mesh::Face::Front, mesh::Face::Back, mesh::Face::RightSide,
                                          mesh::Face::LeftSide};
        const auto side = std::ranges::find_if(
            sides, [&](mesh::Face face) { return dot(mesh::face_normal(face, box), normal) > facing; });
        if (side == sides.end())
            return layout("an element faces no side of the box");
        const Vec3 base = mesh::face_point(*side, box, {0.0, 0.0, 0.0});
        const Vec3 along = mesh::face_point(*side, box, {1.0, 0.0, 0.0}) - base;
        mesh::Element placed{.u = dot(centre - base, along), .y = (centre - base).y, .face = *side};
        placed.kind =
            std::visit(Overloaded{
                           [](const SolveDisk& disk) -> mesh::ElementKind { return mesh::Circle{disk.radius_m}; },
                           [&](const SolveRectangle& r) -> mesh::ElementKind {
                               const Vec3 u = direction_in_solve_frame(frame, r.u_axis);
                               if (std::abs(dot(u, along)) > 0.5)
                                   return mesh::Slot{2.0 * r.half_width_m, 2.0 * r.half_height_m, 0.0};
                               return mesh::Slot{2.0 * r.half_height_m, 2.0 * r.half_width_m, 0.0};
                           },
                       },
                       element.shape);
        elements.push_back(placed);
        frame.elements.push_back({element.index, centre});
    }
    solve.cabinet = mesh::Cabinet::plain_box(std::move(elements), width, height, depth);
    const mesh::ElementNames names([&](std::size_t k) {
        const std::string& name = description.elements[k].name;
        return name.empty() ? sformat("element {}", k + 1) : name;
    });
    if (const Status valid = mesh::validate_cabinet_with_names(solve.cabinet, names); !valid)
        return layout(valid.error());
    return solve;
}

} // namespace

/// The mesh to solve, with its image in the floor when there is one.
struct SolveSurface {
    mesh::Mesh mesh;
    bem::FoldedMesh fold;
    std::vector<std::vector<std::size_t>> element_triangles; ///< Of the part, by element.
    std::optional<EnclosureTransfer::Plane> floor;
};

namespace {

std::expected<SolveSurface, EdgeModelReason> with_floor_image(const mesh::Mesh& alone,
                                                              const EnclosureSolveDescription& description,
                                                              const EnclosureTransfer& frame,
                                                              std::vector<std::vector<std::size_t>> element_triangles) {
    const double floor_mm = *description.floor_mm >= lowest_floor_gap_mm ? *description.floor_mm : 0.0;
    const EnclosureTransfer::Plane plane{
        frame.to_solve_frame({0.0, -description.box_mm[1] / 2.0 - floor_mm, 0.0}),
        direction_in_solve_frame(frame, {0.0, 1.0, 0.0}),
    };
    const auto height = [&](const Vec3& p) { return dot(p - plane.point_m, plane.normal); };
    for (std::size_t i = 0; i < alone.vertices.size(); ++i)
        if (height(alone.vertices[i]) < -on_plane_m)
            return layout(sformat("the box goes under the floor (vertex {})", i));

    std::vector<std::size_t> kept_triangles;
    std::vector<std::size_t> new_triangle(alone.triangles.size(), SIZE_MAX);
    for (std::size_t t = 0; t < alone.triangles.size(); ++t) {
        const auto& corners = alone.triangles[t];
        if (std::ranges::all_of(corners, [&](std::size_t v) { return height(alone.vertices[v]) <= on_plane_m; }))
            continue;
        new_triangle[t] = kept_triangles.size();
        kept_triangles.push_back(t);
    }
    std::vector<std::size_t> new_vertex(alone.vertices.size(), SIZE_MAX);
    std::vector<std::size_t> kept_vertices;
    std::vector<bool> used(alone.vertices.size());
    for (const std::size_t t : kept_triangles)
        for (const std::size_t v : alone.triangles[t])
            used[v] = true;
    for (std::size_t v = 0; v < alone.vertices.size(); ++v)
        if (used[v])
            new_vertex[v] = kept_vertices.size(), kept_vertices.push_back(v);

    SolveSurface surface{.floor = plane};
    mesh::Mesh& mesh = surface.mesh;
    std::vector<std::size_t> vertex_map;
    for (const std::size_t v : kept_vertices)
        mesh.vertices.push_back(alone.vertices[v]), vertex_map.push_back(vertex_map.size());
    std::vector<std::size_t> image(kept_vertices.size());
    for (std::size_t i = 0; i < kept_vertices.size(); ++i) {
        const Vec3& p = mesh.vertices[i];
        const double h = height(p);
        if (std::abs(h) <= on_plane_m) {
            image[i] = i;
            continue;
        }
        image[i] = mesh.vertices.size();
        mesh.vertices.push_back(p - plane.normal * (2.0 * h));
        vertex_map.push_back(i);
    }
    for (const std::size_t t : kept_triangles) {
        const auto [a, b, c] = alone.triangles[t];
        mesh.triangles.push_back({new_vertex[a], new_vertex[b], new_vertex[c]});
        mesh.parts.push_back(alone.parts[t]);
        mesh.regions.push_back(alone.regions[t]);
    }
    const std::size_t part_triangles = mesh.triangles.size();
    for (std::size_t t = 0; t < part_triangles; ++t) {
        const auto [a, b, c] = mesh.triangles[t];
        mesh.triangles.push_back({image[a], image[c], image[b]});
        mesh.parts.push_back(mesh.parts[t]);
        mesh.regions.push_back(mesh.regions[t]);
    }
    auto fold = bem::fold_mesh(mesh, part_triangles, std::move(vertex_map));
    if (!fold)
        return layout(fold.error());
    surface.fold = std::move(*fold);

    for (auto& triangles : element_triangles) {
        for (std::size_t& t : triangles) {
            if (new_triangle[t] == SIZE_MAX)
                return layout("an element stands on the floor, under the box");
            t = new_triangle[t];
        }
    }
    surface.element_triangles = std::move(element_triangles);
    return surface;
}

std::expected<SolveSurface, EdgeModelReason> solve_surface(const SolveCabinet& solve,
                                                           const EnclosureSolveDescription& description) {
    auto meshed = mesh::mesh_cabinet(solve.cabinet,
                                     mesh::mesh_options(solve.cabinet, target_edge_m, edge_growth, largest_edge_m));
    if (!meshed)
        return layout(meshed.error());
    std::vector<std::vector<std::size_t>> element_triangles;
    for (std::size_t k = 0; k < solve.cabinet.elements.size(); ++k)
        element_triangles.push_back(meshed->triangles_of_part(mesh::TrianglePart::of_element(k)));
    if (description.floor_mm)
        return with_floor_image(*meshed, description, solve.frame, std::move(element_triangles));
    SolveSurface surface{.mesh = std::move(*meshed), .element_triangles = std::move(element_triangles)};
    surface.fold = bem::plain_fold(surface.mesh);
    return surface;
}

/// The normal velocity of each element: 1/A on its own triangles, so that its volume flow is 1 m³/s.
std::expected<std::vector<double>, EdgeModelReason> element_velocities(const SolveSurface& surface) {
    std::vector<double> velocities;
    for (const auto& triangles : surface.element_triangles) {
        double area = 0.0;
        for (const std::size_t t : triangles)
            area += surface.mesh.triangle_area(t);
        if (triangles.empty() || !(area > 0.0))
            return layout("an element has no surface on the mesh");
        velocities.push_back(1.0 / area);
    }
    return velocities;
}

/// q = -j omega rho v: a row for each of the part's triangles and a column for each element.
Matrix<c64> sources_at(const SolveSurface& surface, std::span<const double> velocities, double freq_hz) {
    const double omega = 2.0 * std::numbers::pi * freq_hz;
    Matrix<c64> sources(surface.fold.part_triangle_count(), velocities.size());
    for (std::size_t e = 0; e < velocities.size(); ++e)
        for (const std::size_t t : surface.element_triangles[e])
            sources(t, e) = c64(0.0, -omega * air_density_kg_m3 * velocities[e]);
    return sources;
}

/// The GPU that solves are made on, probed once and given up after two failures.
struct GpuState {
    std::mutex mutex;
    std::optional<bem::GpuContext> context;
    bool probed = false;
    int failures = 0;
};

GpuState& gpu_state() {
    static GpuState state;
    return state;
}

std::optional<bem::GpuContext> probe_gpu_once() {
    GpuState& state = gpu_state();
    const std::scoped_lock lock(state.mutex);
    if (state.failures >= 2)
        return std::nullopt;
    if (!state.context && !state.probed) {
        state.probed = true;
        const Stopwatch watch;
        try {
            if (auto built = bem::GpuContext::build()) {
                log::info("[bem] GPU: {} (found and its kernels built in {:.2} s)", built->adapter_label(),
                          watch.seconds());
                state.context = std::move(*built);
            } else {
                log::info("[bem] no GPU, the boundary elements are solved on the CPU: {}", built.error());
            }
        } catch (const std::exception&) {
            log::warn("[bem] looking for a GPU panicked: the boundary elements are solved on the CPU");
        }
    }
    return state.context;
}

void report_gpu_failure(std::string_view reason) {
    GpuState& state = gpu_state();
    const std::scoped_lock lock(state.mutex);
    ++state.failures;
    state.context.reset();
    state.probed = false;
    log::warn("[bem] the GPU failed ({}): the solve is made on the CPU{}", reason,
              state.failures >= 2 ? ", and the next ones too" : "");
}

using Solutions = SolveSolutions;

Result<Solutions> solve_on_gpu(const bem::GpuContext& context, const SolveSurface& surface,
                               std::span<const double> velocities, SolveProgress& progress) {
    const Stopwatch watch;
    const bem::QuadratureOptions options;
    auto system = surface.floor ? bem::GpuSystem::build_folded(context, surface.mesh, surface.fold, options,
                                                               bem::Coupling::BurtonMiller)
                                : bem::GpuSystem::build(context, surface.mesh, options, bem::Coupling::BurtonMiller);
    if (!system)
        return Failure(system.error());
    const auto& frequencies = solve_frequencies();
    std::vector<double> ks;
    for (const double f : frequencies)
        ks.push_back(wavenumber(f));
    Solutions solutions(frequencies.size());
    std::size_t products = 0;
    std::size_t fallbacks = 0;
    const Status solved = bem::solve_frequencies_on_gpu(
        *system, ks, [&](std::size_t i) { return sources_at(surface, velocities, frequencies[i]); },
        [&](std::size_t i, bem::FrequencySolution solution) {
            products += solution.products;
            fallbacks += solution.outcome == bem::SolveOutcome::LuFallback;
            solutions[i] = bem::unfold_solutions(solution.solution, surface.fold);
            ++progress.done;
        });
    if (!solved)
        return Failure(solved.error());
    log::info("[bem] solved on the GPU ({}): {} triangles, {} frequencies, {:.1} s: waiting for the GPU {:.1} s, the "
              "systems brought back {:.1} s, GMRES {:.1} s ({} products, {} LU fallbacks)",
              context.adapter_label(), surface.mesh.triangles.size(), frequencies.size(), watch.seconds(),
              system->times.wait, system->times.readback, system->times.solve, products, fallbacks);
    return solutions;
}

Result<Solutions> solve_on_cpu(const SolveSurface& surface, std::span<const double> velocities, SolveProgress& progress,
                               std::string_view reason, std::size_t systems_in_memory) {
    const Stopwatch watch;
    const auto& frequencies = solve_frequencies();
    const double k_max = wavenumber(frequencies.back());
    const bem::QuadratureOptions options;
    double series_s = 0.0;
    auto plan = [&] {
        const Stopwatch series;
        auto made = surface.floor
                        ? bem::plan_folded(surface.mesh, surface.fold, options, bem::Coupling::BurtonMiller, k_max)
                        : bem::plan_plain(surface.mesh, options, bem::Coupling::BurtonMiller, k_max);
        series_s = series.seconds();
        return made;
    }();
    if (!plan)
        return Failure(plan.error());
    std::vector<double> ks;
    for (const double f : frequencies)
        ks.push_back(wavenumber(f));
    Solutions solutions;
    bem::SeriesTimes times;
    const Status solved = bem::solve_series(
        *plan, ks, [&](std::size_t index) { return sources_at(surface, velocities, frequencies[index]); },
        [&](std::size_t, Matrix<c64> solution) {
            solutions.push_back(bem::unfold_solutions(solution, surface.fold));
            ++progress.done;
        },
        systems_in_memory, times);
    if (!solved)
        return Failure(solved.error());
    log::info("[bem] solved on the CPU ({}): {} triangles, {} unknowns, {} frequencies, {} threads, {:.1} s: the "
              "series {:.1} s ({}), the assembly {:.1} s, the LU {:.1} s{}",
              reason, surface.mesh.triangles.size(), surface.fold.part_vertex_count(), frequencies.size(),
              parallel_thread_count(), watch.seconds(), series_s, plan->series ? "used" : "not used", times.assembly_s,
              times.lu_s, systems_in_memory >= 2 ? ", side by side" : "");
    return solutions;
}

EnclosureTransfer transfer_of(SolveCabinet solve, const SolveSurface& surface, std::span<const double> velocities,
                              const Solutions& solutions) {
    EnclosureTransfer transfer = std::move(solve.frame);
    transfer.floor = surface.floor;
    for (const Vec3& v : surface.mesh.vertices)
        transfer.vertices_m.push_back(v);
    for (const auto& [a, b, c] : surface.mesh.triangles)
        transfer.triangles.push_back({a, b, c});
    const std::size_t part_triangles = surface.fold.part_triangle_count();
    const auto& frequencies = solve_frequencies();
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        EnclosureTransfer::Frequency frequency{.freq_hz = frequencies[i]};
        const Matrix<c64> sources = sources_at(surface, velocities, frequencies[i]);
        for (std::size_t e = 0; e < velocities.size(); ++e) {
            const auto column = solutions[i].column(e);
            frequency.pressures.emplace_back(column.begin(), column.end());
            std::vector<Complex> gradient(surface.mesh.triangles.size());
            for (std::size_t t = 0; t < gradient.size(); ++t)
                gradient[t] = sources(t % part_triangles, e);
            frequency.normal_derivatives.push_back(std::move(gradient));
        }
        transfer.frequencies.push_back(std::move(frequency));
    }
    transfer.triangles_solved = surface.mesh.triangles.size();
    return transfer;
}

} // namespace

std::optional<Result<SolveSolutions>> solve_on_this_gpu(const SolveSurface& surface, std::span<const double> velocities,
                                                        SolveProgress& progress) {
    const auto context = probe_gpu_once();
    if (!context)
        return std::nullopt;
    return solve_on_gpu(*context, surface, velocities, progress);
}

bool bem_cpu_forced() {
    static const bool forced = std::getenv("KORVEL_BEM_CPU") != nullptr;
    return forced;
}

std::optional<std::uint64_t> available_memory_bytes() {
    const auto text = read_text_file("/proc/meminfo");
    if (!text)
        return std::nullopt;
    const std::size_t at = text->find("MemAvailable:");
    if (at == std::string::npos)
        return std::nullopt;
    const std::uint64_t kib = std::strtoull(text->c_str() + at + 13, nullptr, 10);
    return kib * 1024;
}

Result<std::size_t> check_system_fits(std::size_t unknowns, std::optional<std::uint64_t> available_bytes) {
    const double needed = 16.0 * static_cast<double>(unknowns) * static_cast<double>(unknowns);
    if (!available_bytes)
        return 1;
    if (2.0 * needed <= static_cast<double>(*available_bytes))
        return 2;
    if (needed <= static_cast<double>(*available_bytes))
        return 1;
    return fail("its {} unknowns need {:.1} GB of memory, and {:.1} GB are free: make the box smaller", unknowns,
                needed / 1e9, static_cast<double>(*available_bytes) / 1e9);
}

std::expected<EnclosureTransfer, EdgeModelReason> compute_enclosure_solve(const EnclosureSolveDescription& description,
                                                                          bool cpu_only, SolveProgress& progress,
                                                                          const GpuSolveStep& gpu) {
    const Stopwatch watch;
    progress.total = solve_frequency_count;
    auto cabinet = build_solve_cabinet(description);
    if (!cabinet)
        return std::unexpected(cabinet.error());
    auto surface = solve_surface(*cabinet, description);
    if (!surface)
        return std::unexpected(surface.error());
    const auto velocities = element_velocities(*surface);
    if (!velocities)
        return std::unexpected(velocities.error());
    const Result<std::size_t> systems_in_memory =
        check_system_fits(surface->fold.part_vertex_count(), available_memory_bytes());
    if (!systems_in_memory)
        return layout(systems_in_memory.error());

    std::string_view reason = "KORVEL_BEM_CPU";
    std::optional<Result<Solutions>> solutions;
    bool on_gpu = false;
    if (!cpu_only) {
        reason = "no GPU";
        try {
            solutions = gpu(*surface, *velocities, progress);
        } catch (const std::exception& error) {
            solutions = Failure(sformat("its solve panicked: {}", error.what()));
        }
        if (solutions) {
            if (!*solutions && solutions->error() == cancelled_text)
                return layout(std::string(cancelled_text));
            if (!*solutions) {
                report_gpu_failure(solutions->error());
                progress.done = 0;
                solutions.reset();
                reason = "the GPU failed";
            } else {
                on_gpu = true;
            }
        }
    }
    if (!solutions)
        solutions = solve_on_cpu(*surface, *velocities, progress, reason, *systems_in_memory);
    if (!*solutions)
        return layout(solutions->error());
    if ((*solutions)->size() != solve_frequency_count)
        return layout("a frequency was not solved");
    EnclosureTransfer transfer = transfer_of(std::move(*cabinet), *surface, *velocities, **solutions);
    transfer.on_gpu = on_gpu;
    transfer.solve_time_s = watch.seconds();
    return transfer;
}

} // namespace korvel::acoustics
