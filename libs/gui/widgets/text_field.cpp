#include "gui/widgets/text_field.h"

#include "base/unicode.h"
#include "gui/core/context.h"
#include "gui/widgets/control.h"
#include "gui/widgets/text_box.h"

namespace korvel::gui {
namespace {

constexpr std::string_view bullet = "•";

std::string masked(std::string_view text) {
    std::string bullets;
    for (std::size_t i = code_point_count(text); i > 0; --i)
        bullets += bullet;
    return bullets;
}

Vec2 padding_of(const TextFieldOptions& options) {
    return text_box_padding + Vec2{0, options.rows > 1 ? 2.0f : 0};
}

TextLayoutRef lay_out(Ui& ui, std::string_view text, float box_width, const TextFieldOptions& options) {
    const TextFit fit{.max_width = options.rows > 1 ? box_width - 2 * text_box_padding.x : unbounded};
    return options.password ? ui.layout_text(masked(text), options.style, fit)
                            : ui.layout_text(text, options.style, fit);
}

/// Typed or pasted text without what the field cannot hold.
std::string acceptable(std::string_view text, bool multiline) {
    std::string kept;
    for (text = multiline ? text : text.substr(0, text.find_last_not_of("\r\n") + 1); !text.empty();) {
        const char32_t character = take_code_point(text);
        if (character == '\n' || character == '\t')
            kept += multiline ? char(character) : ' ';
        else if (!is_control(character))
            append_code_point(kept, character);
    }
    return kept;
}

/// One pass of a box: the pointer, the keys, the picture.
class Box {
public:
    Box(Ui& ui, Response& response, std::string& text, TextBoxState& state, const TextFieldOptions& options)
        : ui_(ui), response_(response), text_(text), state_(state), editor_(state.editor), options_(options),
          inner_(response.rect.expanded(-padding_of(options))) {
        editor_.fit_to(text_);
    }

    void follow_pointer() {
        const Input& input = ui_.input();
        if (!response_.held || response_.button != MouseButton::Primary)
            return;
        const std::size_t position = position_at(input.last_pointer - origin());
        if (!response_.pressed) {
            if (state_.selecting && input.dragging)
                editor_.move_to(position, true);
            return;
        }
        state_.selecting = input.click_count == 1;
        if (state_.selecting)
            editor_.move_to(position, input.modifiers.shift && response_.focused);
        else if (input.click_count == 2 && !options_.password)
            editor_.select_word_at(text_, position);
        else
            editor_.select_all(text_);
        ui_.set_focus(response_.id);
        response_.focused = true;
    }

    /// Returns whether Escape ended the typing.
    bool take_keys() {
        Window& window = ui_.context().window();
        window.interaction.claim_typing();
        Input& input = ui_.input();
        const bool escaped = input.take_key(Key::Escape).has_value();
        response_.submitted = !multiline() && input.take_key(Key::Enter);
        if (response_.submitted)
            window.submitted_pass = window.pass;
        if (escaped || response_.submitted)
            ui_.set_focus({});
        const std::string before = text_;
        if (std::erase_if(input.keys, [this](const KeyPress& press) { return handle(press); }) > 0)
            ui_.scroll_to(caret_rect());
        response_.changed = text_ != before;
        return escaped;
    }

    void paint() {
        const ThemePalette& theme = ui_.themed_text_style();
        const Color rim = response_.focused ? theme.accent : state_colours(response_).stroke;
        ui_.painter().box(response_.rect,
                          {.fill = theme.text_edit_fill, .stroke = {1, rim}, .radius = metrics::control_radius});
        keep_caret_in_view();
        const Painter painter = ui_.painter().clipped(response_.rect.shrunk(2));
        if (response_.focused)
            paint_selection(painter);
        if (text_.empty())
            painter.text(origin(), ui_.layout_text(options_.hint, options_.style, {inner_.width(), !multiline()}),
                         theme.text_muted);
        painter.text(origin(), layout(), theme.text);
        if (response_.focused && !options_.read_only)
            painter.vline(caret_rect().left(), caret_rect().top(), caret_rect().bottom(), {1, theme.text});
    }

private:
    bool multiline() const { return options_.rows > 1; }
    TextLayoutRef layout() const { return lay_out(ui_, text_, response_.rect.width(), options_); }

    Vec2 origin() const {
        return multiline() ? inner_.min
                           : inner_.at(anchor::left) - Vec2{state_.scroll, line_height(options_.style.size) / 2};
    }

    /// The offset in the text as it is shown.
    std::size_t shown(std::size_t position) const {
        return options_.password ? bullet.size() * code_point_count(std::string_view(text_).substr(0, position))
                                 : position;
    }

    std::size_t position_at(Vec2 point) const {
        const std::size_t offset = offset_at(*layout(), point);
        return options_.password ? first_code_points(text_, offset / bullet.size()).size() : offset;
    }

    Rect caret_rect() const {
        const TextLayoutRef text = layout();
        const TextLayout::Line& line = line_at_offset(*text, shown(editor_.caret()));
        return Rect::from_size(origin() + Vec2{x_of_offset(*text, line, shown(editor_.caret())), line.top},
                               {0, line.height});
    }

    void keep_caret_in_view() {
        const float x = caret_rect().left();
        state_.scroll += std::max(0.0f, x - inner_.right()) + std::min(0.0f, x - inner_.left());
        const float hidden = response_.focused ? layout()->size.x - inner_.width() : 0;
        state_.scroll = std::max(0.0f, std::min(state_.scroll, hidden));
    }

    void paint_selection(const Painter& painter) const {
        const TextLayoutRef text = layout();
        for (const TextLayout::Line& line : text->lines) {
            const Rect part{{x_of_offset(*text, line, shown(editor_.selection_start())), line.top},
                            {x_of_offset(*text, line, shown(editor_.selection_end())), line.top + line.height}};
            painter.fill(part.translated(origin()),
                         ui_.themed_text_style().accent.faded(ui_.themed_text_style().dark ? 0.4f : 0.25f));
        }
    }

    /// Moves the caret as a key asks; false for any other key.
    bool navigate(const KeyPress& press) {
        const auto [ctrl, shift, alt] = press.modifiers;
        const auto move_by = [&](Vec2 by) {
            editor_.move_to(position_at(caret_rect().center() - origin() + by), shift);
        };
        switch (press.key) {
        case Key::Left:
        case Key::Right: editor_.step(text_, press.key == Key::Right, ctrl, shift); break;
        case Key::Up: move_by({0, -caret_rect().height()}); break;
        case Key::Down: move_by({0, caret_rect().height()}); break;
        case Key::Home: ctrl ? editor_.move_to(0, shift) : move_by({-unbounded, 0}); break;
        case Key::End: ctrl ? editor_.move_to(text_.size(), shift) : move_by({unbounded, 0}); break;
        default: return false;
        }
        return true;
    }

    void insert(std::string_view typed) {
        editor_.insert(text_, acceptable(typed, multiline()), options_.max_characters);
    }

    /// Changes the text as a key asks; false for any other key.
    bool edit(const KeyPress& press) {
        const auto [ctrl, shift, alt] = press.modifiers;
        if (press.key == Key::None)
            insert(press.text);
        else if (press.key == Key::Enter && !ctrl)
            insert("\n");
        else if (press.key == Key::Backspace || press.key == Key::Delete)
            editor_.erase(text_, press.key == Key::Delete, ctrl);
        else if (ctrl && press.key == Key::X)
            insert("");
        else if (ctrl && press.key == Key::V)
            insert(ui_.clipboard());
        else if (ctrl && press.key == Key::Z && !shift)
            editor_.undo(text_);
        else if (ctrl && (press.key == Key::Z || press.key == Key::Y))
            editor_.redo(text_);
        else
            return false;
        return true;
    }

    /// Whether the key was for the field. Letters always are, so that they are no shortcuts meanwhile.
    bool handle(const KeyPress& press) {
        const bool ctrl = press.modifiers.ctrl;
        const bool copies = ctrl && (press.key == Key::C || press.key == Key::X);
        if (copies && editor_.has_selection() && !options_.password)
            ui_.set_clipboard(editor_.selection(text_));
        if (ctrl && press.key == Key::A)
            editor_.select_all(text_);
        return navigate(press) || (!options_.read_only && edit(press)) || copies ||
               (ctrl ? press.key == Key::A : press.key != Key::F1);
    }

    Ui& ui_;
    Response& response_;
    std::string& text_;
    TextBoxState& state_;
    TextEditor& editor_;
    const TextFieldOptions& options_;
    Rect inner_;
};

} // namespace

bool text_box(Ui& ui, Response& box, std::string& text, TextBoxState& state, const TextFieldOptions& options) {
    Box pass(ui, box, text, state, options);
    pass.follow_pointer();
    const bool escaped = box.focused && pass.take_keys();
    pass.paint();
    box.cursor(Cursor::Text);
    return escaped;
}

Response text_field(Ui& ui, std::string& text, const TextFieldOptions& options) {
    const float width = std::min(options.width, wrap_width(ui));
    const float rows_height = float(std::max(options.rows, 1)) * line_height(options.style.size);
    const float text_height = options.rows > 1 ? lay_out(ui, text, width, options)->size.y : 0;
    Response response =
        ui.allocate({width, std::max(rows_height, text_height) + 2 * padding_of(options).y}, Sense::Edit, "text");
    response.edits_value = true;

    TextBoxState idle;
    auto& typing = ui.memory<std::optional<TextBoxState>>(response.id);
    if (!response.focused && !response.pressed)
        typing.reset();
    else if (!typing)
        typing.emplace().editor.move_to(text.size(), false);
    if (typing && response.focused && !ui.editing_text() && options.rows == 1)
        typing->editor.select_all(text);
    text_box(ui, response, text, typing ? *typing : idle, options);
    if (ui.context().describing)
        ui.describe(response,
                    {.role = Role::TextField, .label = options.hint, .value = options.password ? masked(text) : text});
    return response;
}

} // namespace korvel::gui
