// Saves pictures of a driver's impulse-response window and of its dialogs, in both themes and languages:
// ir_window_pictures FOLDER

#include "app/measurements/import_batch.h"
#include "app/measurements/tests/support/measurement_files.h"
#include "base/format.h"
#include "base/language.h"
#include "ui/hosting/window_hosting.h"
#include "ui/tests/support/test_window.h"

int main(int argc, char** argv) {
    using namespace korvel;
    using app::fixtures::spike;
    const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
    std::filesystem::create_directories(folder);
    for (const bool dark : {true, false}) {
        ui::TestWindow korvel({.size = {1000, 700}, .dark = dark});
        app::open_driver_ir_window(korvel.app.ir_window_context(), 0);
        korvel.frame();
        dsp::Signal reflected = spike(480);
        reflected[720] = 0.3;
        korvel.app.dialogs.answer(
            {app::fixtures::wav_file(korvel.app.folder.path(), "woofer_h0.wav", reflected),
             app::fixtures::wav_file(korvel.app.folder.path(), "woofer_h30.wav", spike(500, 0.5))});
        korvel.use_window(ui::Window{ui::windows::driver_ir}.id());
        korvel.click(tr("📁 Import", "📁 Importer"));
        korvel.advance(1);
        korvel.run_until_at_rest();
        korvel.use_window(ui::Window{ui::windows::driver_ir}.id());
        korvel.click("Measurement Calibration");
        korvel.click("Measurement Notes");

        for (const Language language : {Language::English, Language::French}) {
            set_language(language);
            korvel.frame();
            const std::string theme = dark ? "dark" : "light";
            const std::string lang = tr("en", "fr");
            korvel.use_window(ui::Window{ui::windows::driver_ir}.id());
            for (const std::string_view end : {"top", "middle", "bottom"}) {
                korvel.move_to({150, 400});
                korvel.wheel({0, end == "top" ? 100.0f : -6.0f});
                korvel.screenshot(folder / sformat("ir_window_{}_{}_{}.png", theme, lang, end));
            }
        }
        set_language(Language::English);
        korvel.app.ir_sessions[0].measurement_confirmation_open = true;
        app::open_measurement_export(korvel.app.project, korvel.app.ir_sessions, korvel.app.toasts, 0,
                                     app::AnglePair{30, 0});
        korvel.frame();
        for (const Language language : {Language::English, Language::French}) {
            set_language(language);
            korvel.frame();
            for (const ui::WindowRow& row : {ui::windows::measurement_confirmation, ui::windows::export_ir}) {
                korvel.use_window(ui::Window{row, 0}.id());
                korvel.screenshot(folder /
                                  sformat("{}_{}_{}.png", row.title.en, dark ? "dark" : "light", tr("en", "fr")));
            }
        }
        set_language(Language::English);
    }
}
