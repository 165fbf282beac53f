#include "ui/frame/about_window.h"

#include "app/legal/legal_pages.h"
#include "app/notices.h"
#include "base/log.h"
#include "gui/gui.h"
#include "project/version.h"
#include "ui/hosting/logo.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui {
namespace {

void identification(gui::Ui& ui) {
    ui.row([&] {
        logo_mark(ui, 56);
        ui.space(4);
        ui.column([&] {
            ui.label(sformat("Korvel v{}", project::app_version),
                     {.size = 20, .color = ui.themed_text_style().text, .bold = true});
            ui.label(tr("Made by Qel Audio", "Conçu par Qel Audio"));
            ui.label(tr("Loudspeaker and room engineering", "Ingénierie des enceintes et des salles"));
        });
    });
    ui.space(2);
    gui::ui_hint_label(ui, tr("Measure, design, simulate, export.", "Mesurer, concevoir, simuler, exporter."));
}

void contact_link(gui::Ui& ui, const platform::Documentation::Browser& open_on_desktop, view::Toasts& toasts,
                  std::string_view address) {
    if (!gui::link(ui, address)
             .tooltip(tr("Click to open email client", "Cliquer pour ouvrir le client de messagerie")))
        return;
    const std::string mail = sformat("mailto:{}", address);
    if (const Status opened = open_on_desktop(mail); !opened) {
        log::error("[About] Failed to open email client: {}", opened.error());
        app::tell_unopened_address(toasts, mail);
    }
}

void about_window_body(gui::Ui& ui, const platform::Documentation::Browser& open_on_desktop, view::Toasts& toasts) {
    ui.titled_card([&] { identification(ui); });
    ui.titled_card(tr("Acknowledgments", "Remerciements"), [&] {
        ui.label(tr("Thanks to the researchers whose published methods Korvel applies, and to the authors of the free "
                    "software that it is built with.",
                    "Merci aux chercheurs dont Korvel applique les méthodes publiées, et aux auteurs des logiciels "
                    "libres avec lesquels il est construit."));
    });
    if (const std::string_view address = platform::maker_addresses().contact; !address.empty())
        ui.titled_card("Contact", [&] { contact_link(ui, open_on_desktop, toasts, address); });
    ui.titled_card(tr("License", "Licence"), [&] {
        if (ui.button(tr("Read terms in browser", "Lire les conditions dans le navigateur"))
                .tooltip(tr("Open the software license terms in your default browser.",
                            "Ouvrir les conditions de licence du logiciel dans votre navigateur par défaut.")))
            app::open_legal_page(app::LegalPage::License, open_on_desktop, toasts);
    });
    ui.titled_card(tr("Third-Party Licenses", "Licences tierces"), [&] {
        if (ui.button(tr("Open in browser", "Ouvrir dans le navigateur"))
                .tooltip(tr("Open the list of third-party licenses in your default browser.",
                            "Ouvrir la liste des licences tierces dans votre navigateur par défaut.")))
            app::open_legal_page(app::LegalPage::ThirdPartyLicenses, open_on_desktop, toasts);
    });
}

} // namespace

void show_about_window(gui::Ui& ui, const WindowHost& host, bool& open,
                       const platform::Documentation::Browser& open_on_desktop, view::Toasts& toasts) {
    show_window(ui, host, {windows::about}, open,
                [&] { gui::themed_central_panel(ui, [&] { about_window_body(ui, open_on_desktop, toasts); }); });
}

} // namespace korvel::ui
