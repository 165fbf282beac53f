#pragma once

#include "app/filter_windows.h"
#include "base/language.h"
#include "gui/window_host.h"

#include <optional>

namespace korvel::ui {

/// How a window gets its size and place.
enum class Sizing {
    Free,            ///< The desktop places it and the user resizes it.
    FitHeight,       ///< The desktop places it, and it is as high as its contents.
    Dialog,          ///< Over the middle of the main window, and as high as its contents.
    ResizableDialog, ///< Opens as a dialog does.
};

/// Which of the application's shortcuts work in a window, besides undo and redo.
enum class Shortcuts {
    None,
    Commands, ///< Save, save as, settings and help.
    All,      ///< Also the letters that switch the graphs.
};

/// A row of the table of windows. Sizes are in points.
struct WindowRow {
    gui::Id id;
    Text title; ///< Followed by the subject of the window, if it has one.
    gui::Vec2 size;
    gui::Vec2 min_size;
    gui::Vec2 max_size{gui::unbounded, gui::unbounded};
    Sizing sizing = Sizing::Free;
    bool always_on_top = false;
    gui::CloseKey close_key = gui::CloseKey::CtrlW;
    Shortcuts shortcuts = Shortcuts::None;
    std::optional<app::FilterWindowKind> filter; ///< While it has the keyboard, it is the `focused_filter_window`.
};

/// Every secondary window of the application; "ui/hosting/window_hosting.h" shows them.
namespace windows {

inline constexpr WindowRow about{.id = "about_window",
                                 .title = {"About Korvel", "À propos de Korvel"},
                                 .size = {420, 400},
                                 .sizing = Sizing::ResizableDialog,
                                 .shortcuts = Shortcuts::All};

/// While it is open only the settings' shortcut works, there as in the other windows.
inline constexpr WindowRow bug_report{.id = "bug_report_window",
                                      .title = {"Report a Bug", "Signaler un bug"},
                                      .size = {520, 480},
                                      .min_size = {520, 360},
                                      .shortcuts = Shortcuts::Commands};

inline constexpr WindowRow release_notes{.id = "korvel release notes",
                                         .title = {"What's new in Korvel ", "Nouveautés de Korvel "},
                                         .size = {620, 560},
                                         .min_size = {420, 320}};

inline constexpr WindowRow unsaved_changes{.id = "unsaved_changes_window",
                                           .title = {"Unsaved Changes", "Modifications non enregistrées"},
                                           .size = {520, 140},
                                           .sizing = Sizing::Dialog,
                                           .always_on_top = true,
                                           .close_key = gui::CloseKey::CtrlWOrEscape};

inline constexpr WindowRow settings{.id = "settings_window",
                                    .title = {"Settings", "Réglages"},
                                    .size = {720, 800},
                                    .min_size = {720, 400},
                                    .shortcuts = Shortcuts::All};

inline constexpr WindowRow dsp3_manager{.id = "ampwire_window",
                                        .title = {"Hypex DSP Manager", "Gestionnaire DSP Hypex"},
                                        .size = {1240, 860},
                                        .min_size = {760, 420},
                                        .shortcuts = Shortcuts::Commands};
inline constexpr WindowRow dsp3_password{.id = "dsp3_password_window",
                                         .title = {"Change password", "Changer le mot de passe"},
                                         .size = {480, 200},
                                         .sizing = Sizing::Dialog,
                                         .always_on_top = true};
inline constexpr WindowRow dsp3_clone{.id = "dsp3_clone_window",
                                      .title = {"Clone device", "Cloner l'appareil"},
                                      .size = {540, 200},
                                      .sizing = Sizing::Dialog,
                                      .always_on_top = true};

// Filters.

inline constexpr WindowRow low_pass{.id = "lp_filter_window",
                                    .title = {"FIR LP Filter - ", "Filtre FIR passe-bas - "},
                                    .size = {400, 196},
                                    .min_size = {400, 0},
                                    .sizing = Sizing::FitHeight,
                                    .shortcuts = Shortcuts::All,
                                    .filter = app::FilterWindowKind::LowPass};
inline constexpr WindowRow high_pass{.id = "hp_filter_window",
                                     .title = {"FIR HP Filter - ", "Filtre FIR passe-haut - "},
                                     .size = {400, 196},
                                     .min_size = {400, 0},
                                     .sizing = Sizing::FitHeight,
                                     .shortcuts = Shortcuts::All,
                                     .filter = app::FilterWindowKind::HighPass};
inline constexpr WindowRow driver_correction{.id = "corr_filter_window",
                                             .title = {"FIR Correction Filter - ", "Filtre de correction FIR - "},
                                             .size = {420, 640},
                                             .min_size = {420, 0},
                                             .sizing = Sizing::FitHeight,
                                             .shortcuts = Shortcuts::All,
                                             .filter = app::FilterWindowKind::Correction};
inline constexpr WindowRow speaker_iir{.id = "speaker_iir_window",
                                       .title = {"IIR Filters - ", "Filtres IIR - "},
                                       .size = {790, 730},
                                       .min_size = {790, 500},
                                       .max_size = {790, 10000},
                                       .shortcuts = Shortcuts::All,
                                       .filter = app::FilterWindowKind::Iir};

inline constexpr WindowRow global_iir{.id = "global_iir_window",
                                      .title = {"IIR Filters - Global", "Filtres IIR - Global"},
                                      .size = {800, 700},
                                      .min_size = {800, 500},
                                      .max_size = {800, 10000},
                                      .shortcuts = Shortcuts::All,
                                      .filter = app::FilterWindowKind::GlobalIir};

inline constexpr WindowRow global_correction{
    .id = "global_corr_filter_window",
    .title = {"FIR Correction Filter - Global", "Filtre de correction FIR - Global"},
    .size = {420, 760},
    .sizing = Sizing::Dialog,
    .shortcuts = Shortcuts::All,
    .filter = app::FilterWindowKind::GlobalCorrection};
/// Each kind of target gives it an id and a title of its own.
inline constexpr WindowRow target_curve{
    .id = "target_curve_window", .size = {900, 600}, .min_size = {720, 400}, .shortcuts = Shortcuts::All};

// Graphs.

inline constexpr WindowRow room_analysis{.id = "room_analysis_viewport",
                                         .title = {"Room Analysis", "Analyse de la pièce"},
                                         .size = {1100, 760},
                                         .min_size = {1000, 700},
                                         .shortcuts = Shortcuts::All};

/// Followed by what it analyses.
inline constexpr WindowRow spectrogram{.id = "spectrogram_viewport",
                                       .title = {"Spectrogram", "Spectrogramme"},
                                       .size = {1200, 960},
                                       .min_size = {640, 480},
                                       .shortcuts = Shortcuts::All};

inline constexpr WindowRow directivity{.id = "directivity_sonogram_viewport",
                                       .title = {"Directivity Analysis", "Analyse de directivité"},
                                       .size = {1000, 900},
                                       .min_size = {800, 600},
                                       .shortcuts = Shortcuts::All};

/// Followed by the displayed angle when it is not the axis.
inline constexpr WindowRow sweep_spectrogram{.id = "sweep_spectrogram_viewport",
                                             .title = {"Sweep Spectrogram", "Spectrogramme du balayage"},
                                             .size = {1000, 700},
                                             .min_size = {640, 480},
                                             .shortcuts = Shortcuts::All};

/// Followed by the displayed angle when it is not the axis.
inline constexpr WindowRow distortion_ir{.id = "distortion_ir_viewport",
                                         .title = {"Distortion Impulse Responses", "RI de distorsion"},
                                         .size = {900, 600},
                                         .min_size = {640, 420},
                                         .shortcuts = Shortcuts::All};

inline constexpr WindowRow detached_graph{.id = "detached_graph", .size = {1000, 600}, .shortcuts = Shortcuts::All};

// Measurements and calibrations.

inline constexpr WindowRow driver_ir{.id = "driver_ir_viewport",
                                     .size = {380, 650},
                                     .min_size = {380, 650},
                                     .max_size = {380, 10000},
                                     .close_key = gui::CloseKey::CtrlWUnlessTyping,
                                     .shortcuts = Shortcuts::Commands};

inline constexpr WindowRow txt_sample_rate{.id = "txt_fs_dialog",
                                           .title = {"Set Sample Rate", "Fréquence d'échantillonnage"},
                                           .size = {400, 280},
                                           .sizing = Sizing::Dialog,
                                           .close_key = gui::CloseKey::Escape};

inline constexpr WindowRow axis_selection{.id = "axis_selection_dialog",
                                          .title = {"Select Measurement Axis", "Choisir l'axe de mesure"},
                                          .size = {420, 150},
                                          .sizing = Sizing::Dialog,
                                          .close_key = gui::CloseKey::None};

inline constexpr WindowRow export_ir{.id = "export_ir_dialog",
                                     .title = {"Export IR", "Exporter la RI"},
                                     .size = {380, 110},
                                     .sizing = Sizing::Dialog,
                                     .close_key = gui::CloseKey::Escape};

inline constexpr WindowRow export_all_irs{.id = "export_ir_dialog",
                                          .title = {"Export All Measurements", "Exporter toutes les mesures"},
                                          .size = {380, 110},
                                          .sizing = Sizing::Dialog,
                                          .close_key = gui::CloseKey::Escape};

inline constexpr WindowRow low_signal{
    .id = "low_snr_confirmation",
    .title = {"Low Signal Level Warning", "Avertissement\u00a0: niveau de signal faible"},
    .size = {480, 280},
    .sizing = Sizing::Dialog,
    .close_key = gui::CloseKey::Escape};

inline constexpr WindowRow measurement_confirmation{.id = "measurement_confirmation",
                                                    .title = {"Start Measurement", "Démarrer la mesure"},
                                                    .size = {480, 340},
                                                    .sizing = Sizing::Dialog,
                                                    .close_key = gui::CloseKey::Escape};

inline constexpr WindowRow frd_info{.id = "frd_info",
                                    .title = {"Data Quality Information", "Informations sur la qualité des données"},
                                    .size = {640, 750},
                                    .close_key = gui::CloseKey::None};

inline constexpr WindowRow frd_converter{.id = "frd_converter",
                                         .title = {"FRD to IR Converter", "Convertisseur FRD vers RI"},
                                         .size = {1400, 900},
                                         .close_key = gui::CloseKey::None};

inline constexpr WindowRow mic_calibration_preview{
    .id = "mic_cal_preview", .title = {"Calibration – ", "Calibration – "}, .size = {700, 420}};

inline constexpr WindowRow soundcard_calibration_preview{
    .id = "soundcard_cal_preview",
    .title = {"Soundcard Calibration – ", "Calibration de carte son – "},
    .size = {700, 420}};

// Exports.

inline constexpr WindowRow export_fir{.id = "export_fir_format_window",
                                      .title = {"Export FIR Filters", "Exporter les filtres FIR"},
                                      .size = {340, 140},
                                      .sizing = Sizing::Dialog};

inline constexpr WindowRow export_convolver{.id = "export_convolver_window",
                                            .title = {"Export for Convolver", "Export pour Convolver"},
                                            .size = {380, 230},
                                            .sizing = Sizing::Dialog};

inline constexpr WindowRow export_iir{.id = "export_iir_format_window",
                                      .title = {"Export IIR Filters", "Exporter les filtres IIR"},
                                      .size = {340, 140},
                                      .sizing = Sizing::Dialog};

inline constexpr WindowRow export_total_ir{.id = "export_total_ir_window",
                                           .title = {"Export Total Impulse", "Exporter la RI totale"},
                                           .size = {360, 172},
                                           .sizing = Sizing::Dialog};

inline constexpr WindowRow hfd_export{.id = "hfd_export_window",
                                      .title = {"Export to HFD Config", "Exporter une configuration HFD"},
                                      .size = {1000, 600},
                                      .min_size = {800, 480},
                                      .shortcuts = Shortcuts::Commands};

} // namespace windows
} // namespace korvel::ui
