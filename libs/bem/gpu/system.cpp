#include "bem/gpu/system.h"

#include "base/clock.h"
#include "base/stop_token.h"
#include "bem/gpu/buffer.h"
#include "bem/gpu/tables.h"

#include <cstring>
#include <deque>
#include <utility>

namespace korvel::bem {
namespace {

/// The parameters of successive dispatches lie this far apart, which suits every GPU's alignment.
constexpr Word params_stride = 256;
constexpr Word workgroup_size = 64;
constexpr Word most_workgroups = 65'535;

constexpr Word divide_up(Word count, Word size) {
    return (count + size - 1) / size;
}

void throw_if_stopped() {
    if (stop_requested())
        throw GpuError(std::string(cancelled_text));
}

/// One system under way. The slots share the bound buffers, so each brings its inputs along in its own commands.
struct SystemSlot {
    struct Request {
        double alpha;
        /// None when R itself is assembled.
        std::optional<Matrix<c64>> applied_sources;
    };

    explicit SystemSlot(GpuDevice& device) : submission(device) {}

    std::optional<Request> request;
    std::optional<Buffer> inputs;
    std::optional<Buffer> readback;
    Submission submission;
};

/// Adds the jump term to R itself.
void add_operator_jump(const Mesh& mesh, double alpha, Matrix<c32>& r) {
    for (std::size_t triangle = 0; triangle < r.columns(); ++triangle)
        for (const std::size_t row : mesh.triangles[triangle])
            r(row, triangle) += c32(c64(0.0, alpha * mesh.triangle_area(triangle) / 6.0));
}

} // namespace

class GpuSystem::Resources {
public:
    Resources(std::shared_ptr<GpuDevice> device, const Mesh& mesh, const GpuTables& tables, Coupling coupling,
              const GpuBudget& budget)
        : device_(std::move(device)), vk_(device_->vk), mesh_(mesh), coupling_(coupling), params_(tables.params) {
        choose_chunk(budget.expanded_bytes);
        upload(binding::geometry, "geometry", std::as_bytes(std::span(tables.geo)));
        upload(binding::tables, "tables", std::as_bytes(std::span(tables.tab)));
        upload(binding::leaves, "leaves", std::as_bytes(std::span(tables.leaves)));
        create(binding::sources, "sources", sources_bytes(MOST_APPLIED_SOURCES));
        create(binding::near_field, "near field",
               sizeof(c32) * (LEAF_VALUES * params_.leaf_count + STAGE * params_.pair_count));
        create(binding::parameters, "parameters", parameters_bytes());
        allocate_descriptors();
        make_system_buffers(RightSide::Sources);
        while (slots_.size() < std::max<std::size_t>(budget.slot_count, 1))
            slots_.emplace_back(*device_).inputs.emplace(
                *device_, "sources", parameters_bytes() + sources_bytes(MOST_APPLIED_SOURCES), Buffer::Use::Staging);
    }

    std::size_t slot_count() const { return slots_.size(); }

    void start(std::size_t index, const Matrix<c64>& sources, double k) {
        if (sources.rows() != params_.columns)
            throw GpuError(sformat("{} source values for {} triangles", sources.rows(), params_.columns));
        const auto applied = static_cast<Word>(sources.columns() <= MOST_APPLIED_SOURCES ? sources.columns() : 0);
        const double alpha = coupling_at(coupling_, k);
        SystemSlot& slot = slots_.at(index);
        slot.submission.wait();
        slot.request.reset();
        throw_if_stopped();

        if (const RightSide needed = applied ? RightSide::Sources : RightSide::Operator; !has_room_for(needed))
            make_system_buffers(needed);
        const std::uint64_t size = system_bytes(applied ? applied : params_.columns);
        if (!slot.readback || slot.readback->size() < size)
            slot.readback.emplace(*device_, "system", size, Buffer::Use::Staging);
        write_parameters(slot.inputs->mapped(), k, alpha, applied);
        write_sources(slot.inputs->mapped() + parameters_bytes(), sources, applied);

        slot.submission.submit([&](VkCommandBuffer commands) {
            slot.submission.copy(*slot.inputs, 0, parameters_bytes(), *bound_[binding::parameters]);
            slot.submission.copy(*slot.inputs, parameters_bytes(), sources_bytes(applied), *bound_[binding::sources]);
            vk_.CmdFillBuffer(commands, bound_[binding::out]->handle(), 0, VK_WHOLE_SIZE, 0);
            record_dispatches(slot.submission, commands, applied);
            slot.submission.barrier();
            slot.submission.copy(*bound_[binding::out], 0, size, *slot.readback);
        });
        slot.request = {alpha, applied ? std::optional(sources) : std::nullopt};
    }

    void wait(std::size_t index) {
        if (!slots_.at(index).request)
            throw GpuError("no system was started in this slot");
        slots_[index].submission.wait();
    }

    ReadSystem read_back(std::size_t index) {
        SystemSlot& slot = slots_[index];
        const auto [alpha, sources] = *std::exchange(slot.request, std::nullopt);
        ReadSystem system{sources ? RightSide::Sources : RightSide::Operator,
                          {params_.n, sources ? sources->columns() : params_.columns},
                          {params_.n, params_.n}};
        const std::byte* next = slot.readback->mapped();
        for (const auto bytes :
             {std::as_writable_bytes(system.matrix.values()), std::as_writable_bytes(system.values.values())})
            std::ranges::copy_n(std::exchange(next, next + bytes.size()), std::ssize(bytes), bytes.begin());
        throw_if_stopped();

        add_matrix_jump(mesh_, params_.columns, system.matrix);
        if (sources)
            add_source_jump(mesh_, alpha, *sources, system.values);
        else
            add_operator_jump(mesh_, alpha, system.values);
        return system;
    }

private:
    Word chunk_count() const { return divide_up(params_.cluster_count, chunk_); }
    Word clusters_in_chunk(Word chunk) const { return std::min(chunk_, params_.cluster_count - chunk * chunk_); }
    std::uint64_t parameters_bytes() const { return params_stride * (chunk_count() + 1); }
    std::uint64_t sources_bytes(std::uint64_t count) const { return sizeof(c32) * count * params_.triangle_count; }
    std::uint64_t system_bytes(std::uint64_t right_columns) const {
        return sizeof(c32) * params_.n * (params_.n + right_columns);
    }
    bool has_room_for(RightSide kind) const { return room_ == kind || room_ == RightSide::Operator; }

    /// Chooses how many trial clusters one dispatch takes.
    void choose_chunk(std::uint64_t budget) {
        if (system_bytes(0) > device_->max_storage_binding)
            throw GpuError(sformat("a system of {} unknowns is larger than the GPU's bindings", params_.n));
        // The other half of the buffer may be needed for R.
        budget = std::min({budget, device_->max_storage_binding / 2, device_->adapter.max_buffer / 2});
        const std::uint64_t values_per_cluster = CLUSTER * CLUSTER * params_.test_clusters;
        const std::uint64_t fitting = budget / std::max<std::uint64_t>(sizeof(c32) * values_per_cluster, 1);
        chunk_ = static_cast<Word>(std::max<std::uint64_t>(std::min<std::uint64_t>(fitting, params_.cluster_count), 1));
        params_.exp_r = static_cast<Word>(chunk_ * values_per_cluster);
    }

    void create(std::size_t index, std::string_view label, std::uint64_t size) {
        bound_[index].emplace(*device_, label, size, Buffer::Use::Bound);
    }

    void upload(std::size_t index, std::string_view label, std::span<const std::byte> bytes) {
        create(index, label, bytes.size());
        const Buffer staging(*device_, label, bytes.size(), Buffer::Use::Staging);
        std::ranges::copy(bytes, staging.mapped());
        Submission submission(*device_);
        submission.submit([&](VkCommandBuffer) { submission.copy(staging, 0, bytes.size(), *bound_[index]); });
        submission.wait();
    }

    void allocate_descriptors() {
        const VkDescriptorPoolSize sizes[] = {{descriptor_type(binding::parameters), 1},
                                              {descriptor_type(binding::out), binding::count - 1}};
        const VkDescriptorPool pool = device_->make(vk_.CreateDescriptorPool, vk_.DestroyDescriptorPool,
                                                    {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                                     .maxSets = 1,
                                                     .poolSizeCount = 2,
                                                     .pPoolSizes = sizes},
                                                    teardown_, "system");
        const VkDescriptorSetAllocateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                               .descriptorPool = pool,
                                               .descriptorSetCount = 1,
                                               .pSetLayouts = &device_->set_layout};
        check(vk_.AllocateDescriptorSets(device_->handle, &info, &descriptors_), "system");
    }

    /// Makes the two buffers whose size depends on the kind of right side, and binds all.
    void make_system_buffers(RightSide kind) {
        for (SystemSlot& slot : slots_)
            slot.submission.wait();
        room_.reset();
        const bool is_operator = kind == RightSide::Operator;
        const std::uint64_t per_column = params_.exp_r / CLUSTER;
        create(binding::expanded, "expanded blocks",
               sizeof(c32) * per_column * (CLUSTER + (is_operator ? CLUSTER : MOST_APPLIED_SOURCES)));
        create(binding::out, "system",
               system_bytes(std::max<std::size_t>(is_operator ? params_.columns : 0, MOST_APPLIED_SOURCES)));

        for (Word index = 0; index < binding::count; ++index) {
            const VkDescriptorBufferInfo buffer{bound_[index]->handle(), 0,
                                                index == binding::parameters ? sizeof(Params) : VK_WHOLE_SIZE};
            const VkWriteDescriptorSet write{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                             .dstSet = descriptors_,
                                             .dstBinding = index,
                                             .descriptorCount = 1,
                                             .descriptorType = descriptor_type(index),
                                             .pBufferInfo = &buffer};
            vk_.UpdateDescriptorSets(device_->handle, 1, &write, 0, nullptr);
        }
        room_ = kind;
    }

    /// One block for the near field, then one for each chunk.
    void write_parameters(std::byte* blocks, double k, double alpha, Word applied) const {
        Params params = params_;
        params.sources = applied;
        params.k = static_cast<float>(k);
        params.alpha_im = static_cast<float>(alpha);
        std::memcpy(blocks, &params, sizeof params);
        for (Word chunk = 0; chunk < chunk_count(); ++chunk) {
            params.chunk_start = chunk * chunk_;
            params.chunk_count = clusters_in_chunk(chunk);
            std::memcpy(blocks + (chunk + 1) * params_stride, &params, sizeof params);
        }
    }

    /// An image carries the value of its triangle in the part.
    void write_sources(std::byte* bytes, const Matrix<c64>& sources, Word applied) const {
        Matrix<c32> values(params_.triangle_count, applied);
        for (std::size_t source = 0; source < applied; ++source)
            for (std::size_t triangle = 0; triangle < values.rows(); ++triangle)
                values(triangle, source) = sources(triangle % sources.rows(), source);
        std::ranges::copy(std::as_bytes(values.values()), bytes);
    }

    void record_dispatches(const Submission& submission, VkCommandBuffer commands, Word applied) const {
        const auto dispatch = [&](Kernel kernel, Word block, Word across, Word down) {
            const Word offset = block * params_stride;
            submission.barrier();
            vk_.CmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE,
                                device_->pipelines[std::to_underlying(kernel)]);
            vk_.CmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, device_->pipeline_layout, 0, 1,
                                      &descriptors_, 1, &offset);
            vk_.CmdDispatch(commands, across, down, 1);
        };
        const auto dispatch_line = [&](Kernel kernel, Word count) {
            if (const Word groups = divide_up(count, workgroup_size); groups > 0)
                dispatch(kernel, 0, std::min(groups, most_workgroups), divide_up(groups, most_workgroups));
        };
        dispatch_line(Kernel::Leaves, params_.leaf_count);
        dispatch_line(Kernel::NearPairs, params_.pair_count);

        const Word row_groups = divide_up(params_.n, workgroup_size);
        for (Word chunk = 0; chunk < chunk_count(); ++chunk) {
            dispatch(Kernel::System, chunk + 1, clusters_in_chunk(chunk), params_.test_clusters);
            dispatch(Kernel::ReduceMatrix, chunk + 1, row_groups, params_.n);
            if (applied)
                dispatch(Kernel::ReduceValues, chunk + 1, row_groups, applied);
            else
                dispatch(Kernel::ReduceOperator, chunk + 1, row_groups, params_.columns);
        }
    }

    std::shared_ptr<GpuDevice> device_;
    const Vulkan& vk_;
    const Mesh& mesh_;
    Coupling coupling_;
    Params params_;
    Word chunk_ = 1;
    /// What the bound buffers have room for; those for R itself serve R q too.
    std::optional<RightSide> room_;
    std::array<std::optional<Buffer>, binding::count> bound_;
    Teardown teardown_;
    VkDescriptorSet descriptors_ = VK_NULL_HANDLE;
    /// Last, and so the first to go: each waits for its work before the buffers do.
    std::deque<SystemSlot> slots_;
};

GpuSystem::GpuSystem(std::unique_ptr<Resources> resources) : resources_(std::move(resources)) {}
GpuSystem::GpuSystem(GpuSystem&&) noexcept = default;
GpuSystem::~GpuSystem() = default;

Result<GpuSystem> GpuSystem::build_folded(const GpuContext& context, const Mesh& mesh, const FoldedMesh& fold,
                                          const QuadratureOptions& options, Coupling coupling,
                                          const GpuBudget& budget) {
    const Result<GpuTables> tables = build_gpu_tables(mesh, fold, options);
    if (!tables)
        return fail(tables.error());
    return as_result(
        [&] { return GpuSystem(std::make_unique<Resources>(context.device(), mesh, *tables, coupling, budget)); });
}

Result<GpuSystem> GpuSystem::build(const GpuContext& context, const Mesh& mesh, const QuadratureOptions& options,
                                   Coupling coupling, const GpuBudget& budget) {
    return build_folded(context, mesh, plain_fold(mesh), options, coupling, budget);
}

std::size_t GpuSystem::slot_count() const {
    return resources_->slot_count();
}

Status GpuSystem::start(std::size_t slot, const Matrix<c64>& sources, double k) {
    return as_result([&] { resources_->start(slot, sources, k); });
}

Result<ReadSystem> GpuSystem::finish(std::size_t slot) {
    return as_result([&] {
        const Stopwatch waiting;
        resources_->wait(slot);
        times.wait += waiting.seconds();
        const Stopwatch reading;
        ReadSystem system = resources_->read_back(slot);
        times.readback += reading.seconds();
        return system;
    });
}

} // namespace korvel::bem
