#pragma once

// The shell's own page for a store it cannot reach, a store whose identity it
// cannot verify, and a page whose process keeps ending or stops responding.
// It is one self-contained HTML document (no external resource, so it shows
// without a network), readable in light and dark themes. A backend shows it
// attributed to the failed store address (see recovery.h): the page then holds
// no command rights, and its button opens that address again in its place.
// Its content security policy lets nothing run or load but its own style, its
// one script (the button's) and its inline icon.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/recovery/recovery.h"

namespace perch {

// The product as the page presents it.
struct ProductMark {
    std::string name;
    std::span<const std::uint8_t> icon_png;  // shown at 64 × 64; empty: no icon
};

struct RecoveryPage {
    Trouble trouble = Trouble::unreachable;
    std::string address;           // the store address that failed
    std::string technical_reason;  // the engine's error text, shown in small type
    std::string open_address;      // where the page's button goes; empty: `address`
    std::string start_address;     // where it goes instead when that is no address of the store
};

// Where the page's button goes: the address to open when it is one of the
// store's (http or https, none of the shell's own hosts), otherwise the start address.
std::string button_address(const RecoveryPage& page);

// The failed address as the page shows it: scheme, host, port and path. Its
// userinfo, query and fragment may hold what customers must not see and are
// left out; an address that does not parse is not shown.
std::string displayed_address(std::string_view address);

// The page's content security policy, the same in its meta element and, where
// a backend answers the page's request itself, in a response header.
const std::string& recovery_page_policy();

// The main sentence of each kind of page, for the product named `product`.
std::string recovery_headline(Trouble trouble, std::string_view product);

// The notice over a page that stopped responding, and its two choices.
inline constexpr std::string_view kUnresponsiveNoticeText = "The page isn't responding";
inline constexpr std::string_view kWaitChoice = "Wait";
inline constexpr std::string_view kReloadChoice = "Reload";
// The notice of a web engine that ended again and again, or could not be made again, and its choice.
inline constexpr std::string_view kEngineFailedNoticeText = "The web engine stopped and could not be started again.";
inline constexpr std::string_view kTryAgainChoice = "Try again";
// The notice of a request that carried data (a sale) and has had no answer for a while, and its two choices.
inline constexpr std::string_view kSlowStoreNoticeText =
    "The store is taking long to answer your last action. Keep waiting, or stop and check in the store whether it went through.";
inline constexpr std::string_view kKeepWaitingChoice = "Keep waiting";
inline constexpr std::string_view kStopChoice = "Stop";

std::string recovery_page_html(const ProductMark& product, const RecoveryPage& page);

// Text made safe for HTML element content and quoted attribute values.
std::string html_escape(std::string_view text);

}  // namespace perch
