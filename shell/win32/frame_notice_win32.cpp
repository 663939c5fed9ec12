/*
 * Builds a notice strip out of plain child windows of a frame: a static label and a row of push
 * buttons. show creates the controls, sets their font and places them; the frame's width is passed
 * to layout again whenever the strip has to be placed anew. A non-null label marks the strip as
 * shown, and height, layout and take_key depend on that. hide undoes all of it and can be called
 * at any stage.
 */
#include "shell/win32/frame_notice_win32.h"

#include <algorithm>

namespace perch::win32 {
namespace {

// Sizes at 96 DPI, scaled to the frame's.
constexpr int kStripHeight = 40;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 28;
constexpr int kGap = 8;

// MulDiv rounds to the nearest pixel: at 144 DPI a size of 40 becomes 60.
int scaled(HWND frame, int size) { return MulDiv(size, static_cast<int>(GetDpiForWindow(frame)), 96); }

// The system's message font at the frame's DPI; the caller deletes it.
HFONT message_font(HWND frame) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, GetDpiForWindow(frame))) {
        return nullptr;
    }
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

}  // namespace

bool FrameNotice::show(HWND frame, const std::wstring& text, const std::vector<Choice>& choices) {
    // The old controls and font go first, as the handles below are overwritten and buttons_ must
    // start empty for the first choice to become the default button.
    hide();
    frame_ = frame;
    font_ = message_font(frame);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    label_ = CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX,
                             0, 0, 0, 0, frame, nullptr, instance, nullptr);
    bool made = label_ != nullptr;
    for (const Choice& choice : choices) {
        if (!made) break;
        const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (buttons_.empty() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        // For a child window the menu parameter is its control id; BN_CLICKED carries it and
        // focused_command reads it back.
        HWND button = CreateWindowExW(0, L"BUTTON", choice.label.c_str(), style, 0, 0, 0, 0, frame,
                                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(choice.command)), instance, nullptr);
        made = button != nullptr;
        if (made) buttons_.push_back(button);
    }
    // A failure can leave the label and some buttons behind; hide removes those already made.
    if (!made) {
        hide();
        return false;
    }
    if (font_ != nullptr) {
        SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        for (HWND button : buttons_) SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    RECT client{};
    GetClientRect(frame, &client);
    layout(client.right - client.left);
    return true;
}

void FrameNotice::hide() {
    for (HWND button : buttons_) DestroyWindow(button);
    buttons_.clear();
    if (label_ != nullptr) DestroyWindow(label_);
    label_ = nullptr;
    // The font is deleted after the controls, which use it for drawing as long as they exist.
    if (font_ != nullptr) DeleteObject(font_);
    font_ = nullptr;
    frame_ = nullptr;
}

int FrameNotice::height() const { return shown() ? scaled(frame_, kStripHeight) : 0; }

void FrameNotice::layout(int width) const {
    if (!shown()) return;
    const int strip = height();
    const int gap = scaled(frame_, kGap);
    const int button_width = scaled(frame_, kButtonWidth);
    const int button_height = scaled(frame_, kButtonHeight);
    int right = width - gap;
    // Buttons are placed from the right edge, last choice first, so they read left to right in the
    // order given. At 96 DPI and width 800, two buttons land at 696 and 592, and the label gets
    // 584 - 8 = 576 pixels.
    for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
        right -= button_width;
        MoveWindow(*it, right, (strip - button_height) / 2, button_width, button_height, TRUE);
        right -= gap;
    }
    MoveWindow(label_, gap, 0, std::max(0, right - gap), strip, TRUE);
}

void FrameNotice::focus() const {
    if (!buttons_.empty()) SetFocus(buttons_.front());
}

UINT FrameNotice::focused_command() const {
    if (buttons_.empty()) return 0;
    const auto at = std::find(buttons_.begin(), buttons_.end(), GetFocus());
    return static_cast<UINT>(GetDlgCtrlID(at != buttons_.end() ? *at : buttons_.front()));
}

bool FrameNotice::take_key(MSG& message) const {
    // Messages for other windows are left alone, so Tab and Enter typed elsewhere keep their
    // meaning. IsDialogMessageW dispatches what it handles, so a message taken here must not be
    // dispatched again.
    if (!shown() || std::find(buttons_.begin(), buttons_.end(), message.hwnd) == buttons_.end()) return false;
    return IsDialogMessageW(frame_, &message) != FALSE;
}

}  // namespace perch::win32
