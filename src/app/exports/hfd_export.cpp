#include "app/exports/hfd_export.h"

#include "app/exports/export_dialogs.h"
#include "engine/engine.h"
#include "io/fir_export.h"
#include "platform/file_dialogs.h"
#include "project/settings/settings.h"

namespace korvel::app {
namespace {

platform::FileDialog config_dialog(std::string file_name = {}) {
    return {.filters = {{"HFD Config", {"xml"}}}, .file_name = std::move(file_name)};
}

} // namespace

void open_hfd_export(HfdExport& hfd, const project::Project& project) {
    io::follow_project_amplifier(hfd.state, project);
    hfd.open = true;
}

Status prepare_hfd_export(HfdExport& hfd, project::Settings& settings, const project::Project& project,
                          const engine::Engine& engine) {
    hfd.state.hfd_version = settings.hfd_version;
    if (hfd.state.reload_needed) {
        // Patching may have brought in another FIR position than the one that the project is locked to.
        io::follow_project_amplifier(hfd.state, project);
        const Status loaded = io::load_hfd_template(hfd.state);
        hfd.outcome = loaded ? Result<std::string>() : fail(loaded.error());
    }
    settings.hfd_version = hfd.state.hfd_version;
    io::fill_default_hfd_mapping(hfd.state, project.drivers().size());
    return io::validate_hfd_export(hfd.state, project, io::global_fir_in_use(project, engine.totals()));
}

void choose_hfd_patch_file(HfdExport& hfd, platform::FileDialogs& dialogs) {
    dialogs.pick_file(config_dialog(), [&hfd](platform::FileDialogs::OnePath path) {
        if (!path)
            return;
        hfd.state.patch_path = std::move(path);
        hfd.state.reload_needed = true;
    });
}

namespace {

/// Writes the configuration once the edits made so far are computed.
void write_hfd_export(const HfdExportContext& context, std::filesystem::path path) {
    context.when_computed(
        [&hfd = context.hfd, &project = context.project, &engine = context.engine, path = std::move(path)] {
            const Result<std::filesystem::path> written =
                io::write_hfd_config_xml(hfd.state, project, io::global_fir_in_use(project, engine.totals()), path);
            if (written)
                hfd.outcome = trf("✔ Config.xml written to: {}", "✔ Config.xml écrit dans\u00a0: {}", *written);
            else
                hfd.outcome = fail(written.error());
        });
}

} // namespace

void run_hfd_export(const HfdExportContext& context) {
    const HfdExport& hfd = context.hfd;
    if (!hfd.state.patch_mode)
        return context.file_dialogs.save_file(config_dialog("Config.xml"),
                                              [context](platform::FileDialogs::OnePath path) {
                                                  if (path)
                                                      write_hfd_export(context, *path);
                                              });
    if (hfd.state.patch_path)
        write_hfd_export(context, *hfd.state.patch_path);
}

} // namespace korvel::app
