#include "app/exports/hfd_export.h"

#include "app/commit.h"
#include "app/korvel_app.h"
#include "io/fir_export.h"

namespace korvel::app {
namespace {

platform::FileDialog config_dialog(std::string file_name = {}) {
    return {.filters = {{"HFD Config", {"xml"}}}, .file_name = std::move(file_name)};
}

} // namespace

void open_hfd_export(KorvelApp& app) {
    io::follow_project_amplifier(app.exports.hfd.state, app.project);
    app.exports.hfd.open = true;
}

Status prepare_hfd_export(KorvelApp& app) {
    HfdExport& hfd = app.exports.hfd;
    hfd.state.hfd_version = app.settings.hfd_version;
    if (hfd.state.reload_needed) {
        // Patching may have brought in another FIR position than the one that the project is locked to.
        io::follow_project_amplifier(hfd.state, app.project);
        const Status loaded = io::load_hfd_template(hfd.state);
        hfd.outcome = loaded ? Result<std::string>() : fail(loaded.error());
    }
    app.settings.hfd_version = hfd.state.hfd_version;
    io::fill_default_hfd_mapping(hfd.state, app.project.drivers().size());
    return io::validate_hfd_export(hfd.state, app.project, io::global_fir_in_use(app.project, app.engine.totals()));
}

void choose_hfd_patch_file(KorvelApp& app) {
    app.file_dialogs.pick_file(config_dialog(), [&app](platform::FileDialogs::OnePath path) {
        if (!path)
            return;
        app.exports.hfd.state.patch_path = std::move(path);
        app.exports.hfd.state.reload_needed = true;
    });
}

namespace {

/// Writes the configuration once the edits made so far are computed.
void write_hfd_export(KorvelApp& app, std::filesystem::path path) {
    when_computed(app, [path = std::move(path)](KorvelApp& now) {
        HfdExport& hfd = now.exports.hfd;
        const Result<std::filesystem::path> written = io::write_hfd_config_xml(
            hfd.state, now.project, io::global_fir_in_use(now.project, now.engine.totals()), path);
        if (written)
            hfd.outcome = trf("✔ Config.xml written to: {}", "✔ Config.xml écrit dans\u00a0: {}", *written);
        else
            hfd.outcome = fail(written.error());
    });
}

} // namespace

void run_hfd_export(KorvelApp& app) {
    const HfdExport& hfd = app.exports.hfd;
    if (!hfd.state.patch_mode)
        return app.file_dialogs.save_file(config_dialog("Config.xml"), [&app](platform::FileDialogs::OnePath path) {
            if (path)
                write_hfd_export(app, *path);
        });
    if (hfd.state.patch_path)
        write_hfd_export(app, *hfd.state.patch_path);
}

} // namespace korvel::app
