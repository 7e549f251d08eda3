/*
 * Turns the program's portable dialog description into the extended dialog template
 * (DLGTEMPLATEEX) that Windows reads from memory. A byte writer appends the header and then one
 * record per control, in exactly the order the format lays down. Small mapping functions translate
 * the portable style flags and control kinds into Windows styles and classes. The format has no
 * field offsets, so one value missing, added or of the wrong width shifts everything after it.
 */
#include "ui/win32/DialogTemplateBuilder.h"

#include "base/win32/Windows.h"
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstring>
#include <string>

#include "base/win32/WideText.h"

namespace vandrel::ui::win32 {
namespace {

// Predefined window classes of dialog items, by their ordinals.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kListBoxClass = 0x0083;
constexpr WORD kComboBoxClass = 0x0085;

// Collects the template as raw bytes, without the padding a struct would bring. Alignment is added
// only where AlignToDword is called.
class Writer {
  public:
    void Word(WORD value) { Append(&value, sizeof value); }
    void Dword(DWORD value) { Append(&value, sizeof value); }
    void Short(short value) { Append(&value, sizeof value); }
    void Byte(BYTE value) { Append(&value, sizeof value); }
    // The terminating null is part of the field: "OK" takes 6 bytes, and an empty text still
    // writes one zero word.
    void Text(const std::wstring& text) {
        Append(text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    }
    // 0xFFFF in place of a string tells Windows that the next word is a number, so the button
    // class is written as FFFF 0080.
    void Ordinal(WORD ordinal) {
        Word(0xFFFF);
        Word(ordinal);
    }
    // Counts from the start of the template, which matches memory addresses because Finish returns
    // DWORD-aligned storage.
    void AlignToDword() {
        while (bytes_.size() % 4 != 0) {
            bytes_.push_back(0);
        }
    }
    // Padding first keeps the division exact: 54 bytes become 56, which is 14 elements of 4 bytes.
    std::vector<unsigned long> Finish() {
        AlignToDword();
        std::vector<unsigned long> buffer(bytes_.size() / sizeof(unsigned long));
        std::memcpy(buffer.data(), bytes_.data(), bytes_.size());
        return buffer;
    }

  private:
    void Append(const void* data, std::size_t size) {
        const auto* begin = static_cast<const unsigned char*>(data);
        bytes_.insert(bytes_.end(), begin, begin + size);
    }
    std::vector<unsigned char> bytes_;
};

DWORD DialogStyleBits(std::uint32_t style) {
    // DS_SETFONT announces the font fields at the end of the header; without it Windows would not
    // expect them there.
    DWORD bits = DS_SETFONT | DS_CENTER | DS_3DLOOK;
    if ((style & kPopup) != 0) {
        bits |= WS_POPUP;
    }
    if ((style & kCaption) != 0) {
        bits |= WS_CAPTION;
    }
    if ((style & kSystemMenu) != 0) {
        bits |= WS_SYSMENU;
    }
    if ((style & kMinimizeBox) != 0) {
        bits |= WS_MINIMIZEBOX;
    }
    if ((style & kModalFrame) != 0) {
        bits |= DS_MODALFRAME;
    }
    return bits;
}

DWORD CommonStyleBits(std::uint32_t style) {
    // Every control starts out visible; the portable flags can only add to these two bits.
    DWORD bits = WS_CHILD | WS_VISIBLE;
    if ((style & kTabStop) != 0) {
        bits |= WS_TABSTOP;
    }
    if ((style & kGroup) != 0) {
        bits |= WS_GROUP;
    }
    if ((style & kDisabled) != 0) {
        bits |= WS_DISABLED;
    }
    return bits;
}

// One of ordinal and name identifies the class; a name that is not null wins when the item is
// written.
struct ItemClass {
    WORD ordinal = 0;  // a predefined class, or 0 for a named one
    const wchar_t* name = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
};

ItemClass ClassOf(const ControlTemplate& control) {
    ItemClass item;
    switch (control.kind) {
        case ControlKind::Label:
            item.ordinal = kStaticClass;
            // With SS_NOPREFIX an & in the text is shown as it is instead of underlining the next
            // letter.
            item.style = SS_LEFT | ((control.style & kNoPrefix) != 0 ? SS_NOPREFIX : 0);
            break;
        case ControlKind::Icon:
            item.ordinal = kStaticClass;
            item.style = SS_ICON;
            break;
        case ControlKind::Edit:
            item.ordinal = kEditClass;
            item.style = ES_LEFT | ((control.style & kAutoHScroll) != 0 ? ES_AUTOHSCROLL : 0);
            item.exStyle = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::MultiLineEdit:
            item.ordinal = kEditClass;
            // ES_WANTRETURN makes Enter start a new line rather than press the dialog's default
            // button.
            item.style = ES_LEFT | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                         WS_VSCROLL | WS_HSCROLL;
            item.exStyle = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::PushButton:
            item.ordinal = kButtonClass;
            item.style = (control.style & kDefault) != 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
            break;
        case ControlKind::CheckBox:
            item.ordinal = kButtonClass;
            item.style = BS_AUTOCHECKBOX;
            break;
        case ControlKind::RadioButton:
            item.ordinal = kButtonClass;
            // The automatic style clears the other radio buttons of the same group, whose limits
            // come from the kGroup flags.
            item.style = BS_AUTORADIOBUTTON;
            break;
        case ControlKind::GroupBox:
            item.ordinal = kButtonClass;
            item.style = BS_GROUPBOX;
            break;
        case ControlKind::DropDownList:
            item.ordinal = kComboBoxClass;
            item.style = CBS_DROPDOWNLIST | ((control.style & kVScroll) != 0 ? WS_VSCROLL : 0);
            break;
        case ControlKind::ListBox:
            item.ordinal = kListBoxClass;
            // The list keeps the template's height, not one of whole lines.
            item.style = LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL;
            item.exStyle = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::ProgressBar:
            // Progress bars come from the common controls and have no ordinal. That library must
            // have registered the class before the dialog is created.
            item.name = PROGRESS_CLASSW;
            item.style = (control.style & kBorder) != 0 ? WS_BORDER : 0;
            break;
    }
    return item;
}

// Positions and sizes are 16-bit in the template, so values must fit -32768 to 32767.
short Unit(int value) {
    return static_cast<short>(value);
}

}  // namespace

std::vector<unsigned long> BuildDialogTemplate(const DialogTemplate& dialogTemplate) {
    Writer out;
    out.Word(1);       // dlgVer
    out.Word(0xFFFF);  // signature: the extended template
    out.Dword(0);      // helpID
    // The extended format puts the extended style before the style, the reverse of the older
    // template.
    out.Dword((dialogTemplate.style & kAppWindow) != 0 ? WS_EX_APPWINDOW : 0);
    out.Dword(DialogStyleBits(dialogTemplate.style));
    // Must equal the number of records written below, since Windows reads just that many.
    out.Word(static_cast<WORD>(dialogTemplate.controls.size()));
    // The position can stay 0, 0 because DS_CENTER places the dialog.
    out.Short(0);
    out.Short(0);
    out.Short(Unit(dialogTemplate.width));
    out.Short(Unit(dialogTemplate.height));
    out.Word(0);  // no menu
    out.Word(0);  // the standard dialog class
    out.Text(vandrel::win32::Widen(dialogTemplate.caption));
    out.Word(static_cast<WORD>(dialogTemplate.pointSize));
    out.Word(FW_NORMAL);
    out.Byte(FALSE);             // italic
    out.Byte(SHIFTJIS_CHARSET);  // the dialog font is a Japanese one
    out.Text(vandrel::win32::Widen(dialogTemplate.fontName));

    for (const ControlTemplate& control : dialogTemplate.controls) {
        // Each record must start on a 4-byte boundary, and the texts can end anywhere. With the
        // caption "AB" and the font "Arial", the header takes 30 + 6 + 6 + 12 = 54 bytes, so 2 are
        // added.
        out.AlignToDword();
        const ItemClass item = ClassOf(control);
        out.Dword(0);  // helpID
        out.Dword(item.exStyle);
        out.Dword(CommonStyleBits(control.style) | item.style);
        out.Short(Unit(control.x));
        out.Short(Unit(control.y));
        out.Short(Unit(control.w));
        out.Short(Unit(control.h));
        out.Dword(static_cast<DWORD>(control.id));  // kStaticId is 0xFFFFFFFF: IDC_STATIC
        if (item.name != nullptr) {
            out.Text(item.name);
        } else {
            out.Ordinal(item.ordinal);
        }
        // An icon's text field holds the number of its icon resource instead of a string.
        if (control.kind == ControlKind::Icon) {
            out.Ordinal(static_cast<WORD>(control.resource));
        } else {
            out.Text(vandrel::win32::Widen(control.text));
        }
        out.Word(0);  // no creation data
    }
    return out.Finish();
}

}  // namespace vandrel::ui::win32
