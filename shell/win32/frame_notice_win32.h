#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace perch::win32 {

// A strip the frame draws above the web view: one line of text and its
// choices as push buttons, reachable with Tab, Space and Enter. The buttons
// report BN_CLICKED to the frame with their command ids.
class FrameNotice {
public:
    struct Choice {
        std::wstring label;
        UINT command = 0;
    };

    FrameNotice() = default;
    FrameNotice(const FrameNotice&) = delete;
    FrameNotice& operator=(const FrameNotice&) = delete;
    ~FrameNotice() { hide(); }

    // Shows `text` with `choices` in `frame`, in place of what it showed; false
    // when the window system refused a part (nothing is shown then).
    bool show(HWND frame, const std::wstring& text, const std::vector<Choice>& choices);
    void hide();
    bool shown() const { return label_ != nullptr; }
    // The strip's height in the frame's client area; 0 while hidden.
    int height() const;
    // Places the strip across the top of a client area `width` pixels wide.
    void layout(int width) const;
    // Gives the keyboard to the first choice.
    void focus() const;
    // Tab between the choices, Space and Enter on them: true when the message was the notice's.
    bool take_key(MSG& message) const;
    // The command id of the choice with the keyboard (the first when none has
    // it): the frame's answer to DM_GETDEFID, so Enter chooses it.
    UINT focused_command() const;

private:
    HWND frame_ = nullptr;
    HWND label_ = nullptr;
    std::vector<HWND> buttons_;
    HFONT font_ = nullptr;
};

}  // namespace perch::win32
