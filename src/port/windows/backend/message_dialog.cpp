/*
 * Shows a modal Win32 dialog built at run time from an in-memory template that has no controls.
 * run_message_dialog builds that template from the style, title and font, then passes a Shown
 * record through DialogBoxIndirectParamW. On WM_INITDIALOG, lay_out measures the message and
 * button labels in the dialog's font, creates the icon, text and buttons, sizes the dialog and
 * centres it. The dialog ends with the chosen button's ID, or with the declining ID from the close
 * box, so the caller gets true only for the confirming button.
 */
#include "port/windows/backend/message_dialog.h"

#include <algorithm>
#include <string>
#include <vector>

#include "port/windows/services/win32_text.h"
#include "port/windows/backend/win32_menu.h"

namespace qm::shell::windows_desktop {

namespace {

using platform::windows_desktop::wide;

// DS_SETFONT obliges the template to end with the font's size and name, which dialog_template
// appends.
constexpr DWORD kStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr wchar_t kFont[] = L"Segoe UI";
constexpr WORD kFontPoints = 9;

struct Button {
    std::wstring label;
    int id;
};

// Passed as the dialog's lParam; it lives on run_message_dialog's stack for the whole modal loop.
struct Shown {
    const MessageDialog* dialog;
    HWND owner;
};

// The confirming button first, as Windows orders them, and the default.
std::vector<Button> buttons_of(const MessageDialog& dialog) {
    // With no labels there is one OK button. A decline label with no confirm label gives a confirm
    // button with an empty label.
    if (dialog.confirm.empty() && dialog.decline.empty()) return {{L"OK", kConfirmButton}};
    std::vector<Button> buttons{{literal_label(dialog.confirm), kConfirmButton}};
    if (!dialog.decline.empty()) buttons.push_back({literal_label(dialog.decline), kDeclineButton});
    return buttons;
}

// An empty dialog template with the title and the font; the controls are made when it opens.
std::vector<WORD> dialog_template(const std::wstring& title) {
    // The words are the style (low word, then high word), then the extended style (two words), the
    // control count, x, y, cx and cy, all zero; lay_out sets the size later.
    std::vector<WORD> words = {LOWORD(kStyle), HIWORD(kStyle), 0, 0, 0, 0, 0, 0, 0};   // no controls, no size yet
    words.push_back(0);   // no menu
    words.push_back(0);   // the system's dialog class
    // Each wchar_t is one 16-bit WORD on Windows, so the title is copied as is and then
    // null-terminated.
    words.insert(words.end(), title.begin(), title.end());
    words.push_back(0);
    words.push_back(kFontPoints);
    words.insert(words.end(), std::begin(kFont), std::end(kFont));   // with its ending null
    return words;
}

// The control ID goes in through the HMENU argument, as Win32 does for child windows; statics use
// -1.
HWND child(HWND dialog, const wchar_t* kind, const std::wstring& text, DWORD style, int id, RECT at, HFONT font) {
    HWND made = CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, at.left, at.top, at.right - at.left,
                                at.bottom - at.top, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                GetModuleHandleW(nullptr), nullptr);
    if (made) SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return made;
}

// Lays the dialog out for its texts: the information icon and the message, the buttons under them
// on the right; the dialog over the middle of its owner (or of the screen).
void lay_out(HWND dialog, const Shown& shown) {
    RECT units{7, 4, 50, 14};   // margin, gap, least button width, button height (dialog units)
    // MapDialogRect turns dialog units into pixels for the dialog's font, so the layout scales
    // with that font.
    MapDialogRect(dialog, &units);
    const int margin = units.left;
    const int gap = units.top;
    RECT widest{0, 0, 230, 0};
    MapDialogRect(dialog, &widest);

    auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    HDC dc = GetDC(dialog);
    HGDIOBJ previous = SelectObject(dc, font);
    const std::wstring message = wide(shown.dialog->message);
    RECT text{0, 0, widest.right, 0};
    // DT_CALCRECT wraps the text at the 230-unit width and sets text.bottom to its height;
    // text.right may shrink to the widest line.
    DrawTextW(dc, message.c_str(), -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    const std::vector<Button> buttons = buttons_of(*shown.dialog);
    std::vector<int> widths;
    for (const Button& b : buttons) {
        SIZE size{};
        GetTextExtentPoint32W(dc, b.label.c_str(), static_cast<int>(b.label.size()), &size);
        // Each button is at least 50 units wide, or as wide as its label plus a margin on each
        // side.
        widths.push_back(std::max<int>(units.right, size.cx + 2 * margin));
    }
    SelectObject(dc, previous);
    ReleaseDC(dialog, dc);

    const int icon = GetSystemMetrics(SM_CXICON);
    // With buttons 75 and 80 pixels wide and a gap of 6, the row is 6 + 75 + 80 = 161.
    int row = gap * (static_cast<int>(widths.size()) - 1);
    for (int w : widths) row += w;
    // The client width is the wider of icon-plus-text and the button row, plus a margin on each
    // side.
    const int width = 2 * margin + std::max<int>(icon + 2 * gap + text.right, row);
    const int body = std::max<int>(icon, text.bottom);
    // The height is a margin, the taller of the icon and the text, two margins of space, the
    // button height, and a margin.
    const int height = margin + body + 2 * margin + units.bottom + margin;

    if (HWND picture = child(dialog, L"STATIC", L"", SS_ICON, -1, {margin, margin, margin + icon, margin + icon}, font)) {
        SendMessageW(picture, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_INFORMATION)), 0);
    }
    const int text_left = margin + icon + 2 * gap;
    child(dialog, L"STATIC", message, SS_LEFT | SS_NOPREFIX, -1,
          {text_left, margin, text_left + text.right, margin + text.bottom}, font);
    // The row starts at the point that makes it end one margin from the right edge.
    int x = width - margin - row;
    const int y = height - margin - units.bottom;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const bool main = buttons[i].id == kConfirmButton;
        HWND button = child(dialog, L"BUTTON", buttons[i].label, WS_TABSTOP | (main ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                            buttons[i].id, {x, y, x + widths[i], y + units.bottom}, font);
        if (main) SetFocus(button);
        x += widths[i] + gap;
    }
    // DM_SETDEFID makes Enter choose the confirming button.
    SendMessageW(dialog, DM_SETDEFID, kConfirmButton, 0);

    RECT outer{0, 0, width, height};
    // The measured size is the client area; AdjustWindowRectEx adds the caption and frame so the
    // client area keeps that size.
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    const int outer_width = outer.right - outer.left;
    const int outer_height = outer.bottom - outer.top;
    RECT over{};
    // The dialog centres on the owner only when the owner is visible and its rectangle can be
    // read; otherwise it centres on the work area.
    if (!shown.owner || !IsWindowVisible(shown.owner) || !GetWindowRect(shown.owner, &over)) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
    }
    const int left = over.left + ((over.right - over.left) - outer_width) / 2;
    const int top = over.top + ((over.bottom - over.top) - outer_height) / 2;
    // The top is clamped so the caption cannot rise above the area's top edge; the left is not
    // clamped.
    SetWindowPos(dialog, nullptr, left, std::max<int>(over.top, top), outer_width, outer_height, SWP_NOZORDER);
}

INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            lay_out(dialog, *reinterpret_cast<const Shown*>(lparam));
            // FALSE keeps the focus where lay_out put it instead of letting the system choose.
            return FALSE;   // the focus is on the confirming button
        case WM_COMMAND:
            if (LOWORD(wparam) == kConfirmButton || LOWORD(wparam) == kDeclineButton) {
                EndDialog(dialog, LOWORD(wparam));
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            // The close box counts as declining; Esc already arrives as an IDCANCEL command.
            EndDialog(dialog, kDeclineButton);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

bool run_message_dialog(HWND owner, const MessageDialog& dialog) {
    const std::vector<WORD> layout = dialog_template(wide(dialog.title));
    const Shown shown{&dialog, owner};
    const INT_PTR answer =
        DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(layout.data()), owner,
                                procedure, reinterpret_cast<LPARAM>(&shown));
    // Any other result, including a failure of the dialog call, reads as not confirmed.
    return answer == kConfirmButton;
}

}  // namespace qm::shell::windows_desktop
