#pragma once

#include <cstdint>
#include <span>

namespace vandrel::ui {

// The kinds of control a dialog template places. Each backend maps a kind to its own widget
// (Win32: the window class and BS_/ES_/SS_ style; Qt: a QWidget subclass).
enum class ControlKind {
    Label,         // static text
    Icon,          // static icon showing `resource`
    Edit,          // one-line edit box
    PushButton,    // push button; with kDefault the dialog's default button
    CheckBox,      // two-state automatic checkbox
    RadioButton,   // automatic radio button; a group runs from one with kGroup to the next kGroup
    GroupBox,      // frame with a caption; it also closes a run of radio buttons
    DropDownList,  // combo box without edit field; h is the height with the list dropped
    ProgressBar,
    // edit box of several lines with scroll bars; Enter starts a new line
    MultiLineEdit,
    // list of lines with scroll bars, unsorted, for reading (one line selected at a time)
    ListBox,
};

// Control style bits, our own (not the platform's values); the Win32 backend translates them.
enum ControlStyle : std::uint32_t {
    kNoStyle = 0,
    kTabStop = 1u << 0,      // reached by Tab
    kGroup = 1u << 1,        // first control of a group (radio buttons, arrow-key navigation)
    kAutoHScroll = 1u << 2,  // edit box scrolls horizontally instead of stopping at its border
    kVScroll = 1u << 3,      // drop-down list with a vertical scroll bar
    kBorder = 1u << 4,       // thin border (the progress bar)
    kNoPrefix = 1u << 5,     // label shows '&' literally instead of underlining the next letter
    kDefault = 1u << 6,      // the default push button: Enter anywhere presses it
    kDisabled = 1u << 7,     // created disabled
};

// Dialog window style bits, our own.
enum DialogStyle : std::uint32_t {
    kPopup = 1u << 0,        // top-level window
    kCaption = 1u << 1,      // title bar
    kSystemMenu = 1u << 2,   // system menu and close box
    kMinimizeBox = 1u << 3,  // minimise button
    kModalFrame = 1u << 4,   // fixed size, dialog frame
    kAppWindow = 1u << 5,    // shown on the task bar
};

// Control id of labels, frames and icons that the code never addresses.
inline constexpr int kStaticId = -1;

// One control of a template, in template order (which is also the tab order). Positions are in
// dialog units relative to the client area.
struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;  // UTF-8, "" for none; '&' marks the mnemonic unless kNoPrefix
    std::uint32_t style;
    int x, y, w, h;
    int resource = 0;  // kind Icon: the icon resource shown
};

// A dialog template: caption, client size in dialog units, font and controls.
struct DialogTemplate {
    int id;
    const char* caption;
    int width, height;     // client area, dialog units
    const char* fontName;  // as the template asks for it; backends may substitute
    int pointSize;
    std::uint32_t style;  // DialogStyle bits
    std::span<const ControlTemplate> controls;

    // The control with `id`, or nullptr (kStaticId never matches).
    const ControlTemplate* FindControl(int controlId) const;
    // Template position of the control with `id`, or -1.
    int IndexOf(int controlId) const;
};

}  // namespace vandrel::ui
