#include "app/filters/fir_fields.h"

#include "app/drivers/driver_limits.h"
#include "app/filters/correction_rules.h"
#include "app/filters/crossover_rules.h"
#include "app/filters/field_table.h"
#include "app/filters/subject.h"
#include "base/numeric.h"

namespace korvel::app {
namespace {

using project::Change;
using project::Project;

template <class Count>
void store(FirLength length, Count& taps, Count& padding) {
    taps = saturate_cast<Count>(length.taps);
    padding = saturate_cast<Count>(length.padding);
}

void store_length(Project& project, FirOwner owner, FirLength length) {
    switch (owner.kind) {
    case FirOwner::Kind::SharedByDrivers: store(length, project.n_taps, project.pad_taps); return;
    case FirOwner::Kind::Driver: {
        project::Driver& driver = project.speakers.at(owner.driver);
        store(length, driver.n_taps, driver.pad_taps);
        return;
    }
    case FirOwner::Kind::Global: store(length, project.global_fir_n_taps, project.global_cor.pad_taps); return;
    }
}

template <FirOwner owner>
ValueRange taps_range(const Project& project) {
    return fir_tap_limits(project, owner).taps();
}

template <FirOwner owner>
ValueRange padding_range(const Project& project) {
    return fir_tap_limits(project, owner).padding();
}

template <FirOwner owner>
double taps_of(const Project& project) {
    return double(fir_length(project, owner).taps);
}

template <FirOwner owner>
double padding_of(const Project& project) {
    return double(fir_length(project, owner).padding);
}

template <FirOwner owner>
Change apply_taps(Project& project, double taps) {
    return set_fir_taps(project, owner, round_to<std::size_t>(taps));
}

template <FirOwner owner>
Change apply_padding(Project& project, double padding) {
    return set_export_padding(project, owner, round_to<std::size_t>(padding));
}

constexpr FirOwner shared = FirOwner::shared_by_drivers();
constexpr FirOwner global = FirOwner::global();

constexpr FirNumber project_rows[] = {
    {"fir_taps", "", taps_range<shared>, taps_range<shared>, taps_of<shared>, apply_taps<shared>, true},
    {"export_padding", "", padding_range<shared>, padding_range<shared>, padding_of<shared>, apply_padding<shared>,
     true},
    {"global_fir_taps", "", taps_range<global>, taps_range<global>, taps_of<global>, apply_taps<global>, true},
};

Change set_global_fir_offset_delay(Project& project, double delay_ms) {
    project.global_cor.fir_comp_delay_ms = delay_ms;
    return Change::Filters;
}

Change set_global_final_window_beta(Project& project, double beta) {
    return set_final_window_beta(project, FilterSubject::global(), beta);
}

/// The window offers a narrower range of the global FIR's offset delay than the assistant may give.
constexpr FirNumber global_rows[] = {
    {"export_padding", " taps", padding_range<global>, padding_range<global>, padding_of<global>, apply_padding<global>,
     true},
    {"fir_offset_delay_ms", " ms", fixed_range<global_fir_delay_range>, fixed_range<fir_offset_delay_range_ms>,
     [](const Project& project) { return project.global_cor.fir_comp_delay_ms; }, set_global_fir_offset_delay},
    {"final_window_beta", "", fixed_range<final_window_beta_range>, fixed_range<final_window_beta_range>,
     [](const Project& project) { return project.global_final_window_beta; }, set_global_final_window_beta},
};

} // namespace

TapLimits fir_tap_limits(const Project& project, FirOwner owner) {
    return owner.kind == FirOwner::Kind::Global ? global_tap_limits(project) : driver_tap_limits(project);
}

FirLength fir_length(const Project& project, FirOwner owner) {
    switch (owner.kind) {
    case FirOwner::Kind::SharedByDrivers: return {project.n_taps, project.pad_taps};
    case FirOwner::Kind::Driver: {
        const project::Driver& driver = project.speakers.at(owner.driver);
        return {driver.n_taps, driver.pad_taps};
    }
    case FirOwner::Kind::Global: return {project.global_fir_n_taps, project.global_cor.pad_taps};
    }
    return {};
}

Change set_fir_taps(Project& project, FirOwner owner, std::size_t taps) {
    store_length(project, owner, fir_tap_limits(project, owner).with_taps(fir_length(project, owner), taps));
    return Change::Filters;
}

Change set_export_padding(Project& project, FirOwner owner, std::size_t padding) {
    store_length(project, owner, fir_tap_limits(project, owner).with_padding(fir_length(project, owner), padding));
    return Change::Filters;
}

std::span<const FirNumber> project_fir_numbers() {
    return project_rows;
}

std::span<const FirNumber> global_fir_numbers() {
    return global_rows;
}

const FirNumber& fir_number(std::span<const FirNumber> table, std::string_view key) {
    return field_row(table, key);
}

} // namespace korvel::app
