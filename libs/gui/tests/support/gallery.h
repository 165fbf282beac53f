#pragma once

#include "gui/gui.h"

namespace korvel::gui {

/// A window that shows every widget, to be looked at and tried.
class Gallery {
public:
    void show(Ui& ui);
    /// The titles of its tabs.
    static std::vector<std::string_view> page_titles();

    bool dark = true;
    /// Waits in the frame as a file dialog does; "Open..." in the File menu calls it, where it is set.
    std::function<void()> wait_for_dialog;

private:
    struct Page {
        std::string_view title;
        void (*show)(Gallery&, Ui&);
    };
    static const Page pages[];

    void menus(Ui& ui);
    void side_panel(Ui& ui);
    void fields(Ui& ui);
    void buttons(Ui& ui);
    void choices(Ui& ui);
    void feedback(Ui& ui);
    void pictures(Ui& ui);
    void windows(Ui& ui);

    std::size_t page_ = 0;
    ColorScheme scheme_ = ColorScheme::Red;
    Toasts toasts_;
    std::vector<std::string> drivers_{"Woofer", "Midrange", "Tweeter"};
    std::array<bool, 3> switches_{true, false, true};
    int slope_ = 1;
    int format_ = 0;
    double cutoff_hz_ = 2400;
    double gain_db_ = -3;
    double causality_ = 35;
    unsigned taps_ = 4096;
    std::string name_ = "Living room";
    std::string password_ = "secret";
    std::string notes_;
    bool working_ = false;
    bool dialog_open_ = false;
    bool tool_open_ = false;
    Texture texture_;
};

} // namespace korvel::gui
