#include "app/filters/target_files.h"

#include "base/files.h"
#include "base/language.h"
#include "base/log.h"
#include "dsp/design/target_curve_file.h"
#include "project/limits.h"

namespace korvel::app {
namespace {

constexpr log::Target log_target{"korvel::target_curves::target_curve_window"};

platform::FileFilter text_files() {
    return {tr("Text files", "Fichiers texte"), {"txt"}};
}

void ask_for_export_path(platform::FileDialogs& dialogs, platform::FileDialog dialog, ChosenFile chosen) {
    dialogs.save_file(dialog, [&dialogs, dialog, chosen = std::move(chosen)](platform::FileDialogs::OnePath path) {
        if (!path)
            return;
        if (path->has_extension())
            return chosen(std::move(*path));
        *path += ".txt";
        if (std::error_code error; !std::filesystem::exists(*path, error))
            return chosen(std::move(*path));
        platform::FileDialog again = dialog;
        again.folder = path->parent_path();
        again.file_name = path->filename();
        ask_for_export_path(dialogs, std::move(again), chosen);
    });
}

} // namespace

PhraseStatus import_target_curve(dsp::TargetCurveConfig& config, const std::filesystem::path& path) {
    const Result<std::string> text = read_text_file(path, project::max_curve_file_bytes);
    if (!text)
        return fail(phrase("Cannot read '{}': {}", "Impossible de lire '{}'\u00a0: {}", path, text.error()));
    auto file = dsp::parse_target_curve_file(*text);
    if (!file) {
        Phrase message = phrase(
            "Import failed: '{}' contains {} valid point(s) — at least 2 are required.\nExpected format: one point per line with two columns (frequency Hz, gain dB).",
            "Échec de l'import\u00a0: '{}' contient {} point(s) valide(s) — il en faut au moins 2.\nFormat attendu\u00a0: un point par ligne sur deux colonnes (fréquence en Hz, gain en dB).",
            path, file.error().count);
        log::warn(log_target, "[import_target_curve] {}", message.en);
        return fail(std::move(message));
    }
    log::info(log_target, "[import_target_curve] Loaded {} points and {} filters from '{}'", file->points.size(),
              file->filters.size(), path);
    config.points = std::move(file->points);
    if (!file->filters.empty())
        config.filters = std::move(file->filters);
    return {};
}

PhraseStatus export_target_curve(const dsp::TargetCurveConfig& config, TargetRole role,
                                 const std::filesystem::path& path) {
    const auto format = is_phase(role) ? dsp::format_phase_target_body : dsp::format_target_curve_body;
    if (const Status written = write_file_atomically(path, format(config.points, config.filters)); !written) {
        Phrase message = phrase("Export failed: cannot write '{}': {}",
                                "Échec de l'export\u00a0: impossible d'écrire '{}'\u00a0: {}", path, written.error());
        log::error(log_target, "[export_target_curve] {}", message.en);
        return fail(std::move(message));
    }
    log::info(log_target, "[export_target_curve] Saved the target to '{}'", path);
    return {};
}

void pick_target_to_import(platform::FileDialogs& dialogs, ChosenFile chosen) {
    dialogs.pick_file({.title = tr("Import target curve", "Importer une courbe cible"),
                       .filters = {text_files(), {tr("All files", "Tous les fichiers"), {"*"}}}},
                      [chosen = std::move(chosen)](platform::FileDialogs::OnePath path) {
                          if (path)
                              chosen(std::move(*path));
                      });
}

void pick_target_export_path(platform::FileDialogs& dialogs, ChosenFile chosen) {
    ask_for_export_path(dialogs,
                        {.title = tr("Export target curve", "Exporter la courbe cible"),
                         .filters = {text_files()},
                         .file_name = "target_curve.txt"},
                        std::move(chosen));
}

} // namespace korvel::app
