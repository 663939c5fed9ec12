/*
 * Turns a tray event into the JSON object a page's listener receives, translating enum values to
 * names and adding button details according to the event's kind.
 */
#include "shell/menus/tray_event_payload.h"

namespace perch {
namespace {

const char* kind_name(TrayEvent::Kind kind) {
    switch (kind) {
        case TrayEvent::Kind::click: return "Click";
        case TrayEvent::Kind::double_click: return "DoubleClick";
        case TrayEvent::Kind::enter: return "Enter";
        case TrayEvent::Kind::move: return "Move";
        case TrayEvent::Kind::leave: return "Leave";
    }
    // Reached when `kind` matches no enumerator, so the payload's type is a string even then.
    return "Click";
}

const char* button_name(TrayEvent::Button button) {
    switch (button) {
        case TrayEvent::Button::left: return "Left";
        case TrayEvent::Button::right: return "Right";
        case TrayEvent::Button::middle: return "Middle";
    }
    return "Left";
}

}  // namespace

nlohmann::json tray_event_payload(const std::string& id, const TrayEvent& event) {
    nlohmann::json payload = {{"id", id}, {"type", kind_name(event.kind)}, {"position", {{"x", event.x}, {"y", event.y}}}};
    // A double click names its button but gets no buttonState; enter, move and leave get neither.
    if (event.kind == TrayEvent::Kind::click || event.kind == TrayEvent::Kind::double_click) {
        payload["button"] = button_name(event.button);
    }
    if (event.kind == TrayEvent::Kind::click) {
        payload["buttonState"] = event.state == TrayEvent::ButtonState::down ? "Down" : "Up";
    }
    return payload;
}

}  // namespace perch
