#include "io/iir_export.h"

#include "base/files.h"
#include "base/log.h"
#include "engine/global_filters.h"
#include "io/export_name.h"
#include "io/fir_export.h"

namespace korvel::io {
namespace {

std::string list_name(const project::Driver& driver, std::size_t index) {
    // Named as the driver's FIR files are, so that the files of one driver sort together.
    std::string name = export_driver_name(driver, index);
    for (const std::string_view ending : {".txt", ".wav"}) {
        while (name.ends_with(ending))
            name.resize(name.size() - ending.size());
    }
    return name;
}

bool holds_asym_shelf(std::span<const dsp::IIRFilter> filters) {
    return std::ranges::any_of(
        filters, [](const dsp::IIRFilter& filter) { return filter.enabled && dsp::is_asym_shelf(filter.filter_type); });
}

} // namespace

std::vector<IirExportItem> export_iir_filters(const project::Project& project, IirExportFormat format) {
    const std::string_view extension = iir_format_info(format).extension;
    std::vector<IirExportItem> items;

    const std::span<const dsp::IIRFilter> global = engine::active_global_filters(project);
    log::info(
        "[export_iir_filters] Global IIR check: tab={}, global_iir.enabled={}, auto_eq.enabled={}, applied filters={}",
        project.iir_filter_tab, project.global_iir.enabled, project.auto_eq.enabled, global.size());
    if (global.empty()) {
        log::info("[export_iir_filters] Skipping global filters: none applied");
    } else {
        log::info("[export_iir_filters] Adding global filters to export list");
        items.push_back({std::nullopt, "Global", sformat("GlobalIIR.{}", extension), {global.begin(), global.end()}});
    }

    for (std::size_t index = 0; index < project.drivers().size() && !project.is_room_calibration(); ++index) {
        const project::Driver& driver = project.speakers[index];
        const std::span<const dsp::IIRFilter> filters = project::active_iir_filters(driver);
        if (!driver.enabled || filters.empty())
            continue;
        const std::string name = list_name(driver, index);
        items.push_back(
            {index, name, safe_file_name(sformat("{}_IIR.{}", name, extension)), {filters.begin(), filters.end()}});
    }
    return items;
}

std::vector<std::string> lists_with_asym_shelves(const project::Project& project) {
    std::vector<std::string> labels;
    if (holds_asym_shelf(engine::active_global_filters(project)))
        labels.emplace_back("Global");
    for (std::size_t index = 0; index < project.drivers().size() && !project.is_room_calibration(); ++index) {
        const project::Driver& driver = project.speakers[index];
        if (driver.enabled && holds_asym_shelf(project::active_iir_filters(driver)))
            labels.push_back(list_name(driver, index));
    }
    return labels;
}

} // namespace korvel::io
