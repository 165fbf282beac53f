#include "ui/settings/assistant_tab.h"

#include "agent/clients/assistant_tab_state.h"
#include "agent/clients/registration.h"
#include "agent/mcp/relay.h"
#include "agent/mcp/server.h"
#include "app/assistant_status.h"
#include "app/frame_requests.h"
#include "app/notices.h"
#include "base/log.h"
#include "base/unicode.h"
#include "gui/gui.h"
#include "view/toasts.h"

namespace korvel::ui {
namespace {

using agent::AssistantTabState;
using gui::StatusKind;

constexpr std::string_view claude_code_setup_page = "https://code.claude.com/docs/en/setup";
constexpr Duration refresh_interval = std::chrono::seconds(2);
constexpr float longest_program_name = 320;

void muted_label(gui::Ui& ui, std::string_view text) {
    ui.label(text, {.color = ui.themed_text_style().text_muted});
}

void claude_desktop_section(gui::Ui& ui) {
    muted_label(ui, tr("Not available on Linux", "Non disponible sous Linux"));
    ui.label(
        tr("Claude Desktop runs on macOS and Windows. On Linux, use Claude Code or another assistant.",
           "Claude Desktop fonctionne sous macOS et Windows. Sous Linux, utilisez Claude Code ou un autre assistant."));
}

void registration_row(gui::Ui& ui, AssistantTabState& setup, bool registered) {
    if (registered) {
        gui::kind_label(ui, StatusKind::Success, tr("Added", "Ajouté"))
            .on_hover_help(tr("In Claude Code, /mcp shows korvel and its state.",
                              "Dans Claude Code, /mcp affiche korvel et son état."),
                           "ai-assistant#claude-code");
        if (ui.button(tr("Remove", "Retirer")))
            setup.set_registered(false);
    } else if (ui.button(tr("Add to Claude Code", "Ajouter à Claude Code"))
                   .on_hover_help(tr("Korvel registers itself in Claude Code, for your user account.",
                                     "Korvel s'enregistre dans Claude Code, pour votre compte d'utilisateur."),
                                  "ai-assistant#claude-code")) {
        setup.set_registered(true);
    }
}

void open_setup_page(const AssistantTabContext& context) {
    if (const Status opened = context.open_on_desktop(claude_code_setup_page); !opened) {
        log::error("[Settings] Failed to open the setup page: {}", opened.error());
        app::tell_unopened_address(context.toasts, claude_code_setup_page);
    }
}

void claude_code_row(gui::Ui& ui, const AssistantTabContext& context, AssistantTabState& setup) {
    const std::optional<Result<bool>>& registration = setup.registration();
    if (setup.searching()) {
        gui::spinner(ui);
        gui::ui_hint_label(ui, tr("Looking for Claude Code…", "Recherche de Claude Code…"));
    } else if (!setup.claude_code_found()) {
        muted_label(ui, tr("Not installed", "Non installé"));
        if (gui::link(ui, tr("Install Claude Code", "Installer Claude Code")))
            open_setup_page(context);
    } else if (!registration) {
        gui::spinner(ui);
    } else if (*registration) {
        registration_row(ui, setup, **registration);
    } else {
        gui::kind_label(
            ui, StatusKind::Danger,
            trf("Claude Code did not answer: {}", "Claude Code n'a pas répondu\u00a0: {}", registration->error()));
    }
}

void copy_row(gui::Ui& ui, std::string_view label, std::string_view shown, std::string_view copied) {
    ui.label(label);
    gui::elided_label(ui, shown, {.monospace = true}, longest_program_name);
    if (ui.button(tr("Copy", "Copier")))
        ui.set_clipboard(copied);
    ui.end_row();
}

void other_assistants_section(gui::Ui& ui, const std::filesystem::path& program) {
    ui.row([&] {
        gui::with_themed_style(ui, tr("Other assistants", "Autres assistants"));
        gui::help_marker(
            ui,
            tr("For another assistant that works with MCP servers: give it this program and argument, or paste the configuration block where it lists its MCP servers.",
               "Pour un autre assistant compatible avec les serveurs MCP\u00a0: indiquez-lui ce programme et cet argument, ou collez le bloc de configuration dans sa liste de serveurs MCP."));
    });
    ui.space(2);
    ui.grid("command", [&] {
        copy_row(ui, tr("Program:", "Programme\u00a0:"), agent::program_display_name(program),
                 to_valid_utf8(program.native()));
        copy_row(ui, tr("Argument:", "Argument\u00a0:"), agent::mcp_argument, agent::mcp_argument);
    });
    if (ui.button(tr("Copy configuration", "Copier la configuration")))
        ui.set_clipboard(agent::mcp_client_config_text(program));
}

void link_status(gui::Ui& ui, const AssistantTabContext& context) {
    if (context.assistant.listening) {
        if (const std::string* client = context.assistant.connected_client(context.clock.now()))
            gui::kind_label(ui, StatusKind::Success, trf("Connected: {}", "Connecté\u00a0: {}", *client));
        else
            muted_label(ui, tr("No assistant connected", "Aucun assistant connecté"));
    } else if (const auto socket = agent::assistant_socket_path(); socket && agent::window_listens(*socket)) {
        muted_label(ui, tr("Another Korvel window answers the assistant.",
                           "Une autre fenêtre de Korvel répond à l'assistant."));
    } else {
        gui::kind_label(
            ui, StatusKind::Warning,
            tr("The link with the assistant could not start.", "La liaison avec l'assistant n'a pas pu démarrer."))
            .on_hover_help(
                tr("Korvel's log says why. Quitting and opening Korvel again usually solves it.",
                   "Le journal de Korvel en donne la raison. Il suffit en général de quitter Korvel et de le rouvrir."),
                "ai-assistant#troubleshooting");
    }
}

void test_row(gui::Ui& ui, AssistantTabState& setup) {
    ui.enabled_if(!setup.testing(), [&] {
        if (ui.button(tr("Test", "Tester"))
                .on_hover_help(tr("Starts Korvel as an assistant would, and asks for its tools.",
                                  "Lance Korvel comme le ferait un assistant, et lui demande ses outils."),
                               "ai-assistant#checking-the-connection"))
            setup.start_mcp_test();
    });
    const std::optional<Result<std::size_t>>& result = setup.test_result();
    if (setup.testing())
        gui::spinner(ui);
    else if (result && *result)
        gui::kind_label(ui, StatusKind::Success,
                        trf("Korvel answers: {} tools", "Korvel répond\u00a0: {} outils", **result));
    else if (result)
        gui::kind_label(ui, StatusKind::Danger, result->error());
}

void allow_changes_row(gui::Ui& ui, bool& allowed) {
    const std::string_view label = tr("Allow changes", "Autoriser les modifications");
    gui::toggle_switch(ui, allowed, label)
        .on_hover_help(
            tr("Off: the assistant reads, checks and advises, but does not change the project. Files always wait for your yes in Korvel.",
               "Désactivé\u00a0: l'assistant lit, vérifie et conseille, mais ne modifie pas le projet. Les fichiers attendent toujours votre accord dans Korvel."),
            "ai-assistant#allow-changes");
    ui.label(label);
}

void connection_section(gui::Ui& ui, const AssistantTabContext& context, AssistantTabState& setup) {
    link_status(ui, context);
    ui.row([&] { test_row(ui, setup); });
    ui.row([&] { allow_changes_row(ui, context.allow_changes); });
    if (gui::link(ui, tr("How it works", "Comment ça marche")))
        context.documentation.open("ai-assistant/");
}

} // namespace

void assistant_settings_tab(gui::Ui& ui, const AssistantTabContext& context) {
    gui::ui_section_heading(ui, tr("AI Assistant", "Assistant IA"));
    auto& setup = ui.memory<std::shared_ptr<AssistantTabState>>("assistant_setup");
    if (!setup) {
        const Result<std::filesystem::path> program = agent::own_executable_path();
        if (!program) {
            gui::kind_label(
                ui, StatusKind::Danger,
                tr("Korvel's own location could not be read.", "L'emplacement de Korvel n'a pas pu être lu."));
            return;
        }
        setup = std::make_shared<AssistantTabState>(*program, context.wake_up);
    }
    setup->poll();

    ui.titled_card("Claude Desktop", [&] { claude_desktop_section(ui); });
    ui.titled_card("Claude Code", [&] { ui.row([&] { claude_code_row(ui, context, *setup); }); });
    ui.titled_card([&] { other_assistants_section(ui, setup->program()); });
    ui.titled_card(tr("Connection", "Connexion"), [&] { connection_section(ui, context, *setup); });
    context.frames.request(refresh_interval);
}

} // namespace korvel::ui
