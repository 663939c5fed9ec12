#include "shell/recovery/recovery_page.h"

#include "shell/base/base64.h"
#include "shell/base/sha256.h"
#include "shell/base/url.h"

namespace perch {

std::string html_escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            case '\0': escaped += "\xEF\xBF\xBD"; break;  // U+FFFD: HTML has no place for NUL
            default: escaped += c;
        }
    }
    return escaped;
}

namespace {

struct Wording {
    std::string headline;
    std::string detail;
    std::string_view button;
    std::string self_retry_note;  // empty: the shell does not retry by itself
};

Wording wording(Trouble trouble, std::string_view product) {
    const std::string name(product);
    switch (trouble) {
        case Trouble::unreachable:
            return {recovery_headline(trouble, product), "", "Try again",
                    name + " keeps trying by itself and opens the store as soon as it answers."};
        case Trouble::untrusted:
            return {recovery_headline(trouble, product),
                    "The connection may be intercepted, or the shop's network may be set up wrongly. " + name +
                        " opens the store only over a connection whose identity it can verify.",
                    "Try again", name + " checks again by itself every few minutes."};
        case Trouble::crashed:
            return {recovery_headline(trouble, product),
                    name + " stopped reloading it by itself. Try again to open the store.", "Try again", ""};
        case Trouble::unsure:
            return {recovery_headline(trouble, product),
                    "Check in the store whether it was saved before you do it again. " + name +
                        " did not send it a second time.",
                    "Open the store", ""};
    }
    return {};
}

constexpr std::string_view kStyle = R"(
:root { color-scheme: light dark; --bg: #f6f7f9; --fg: #1c2430; --muted: #5b6675; --accent: #1f6feb; --on-accent: #ffffff; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #161b22; --fg: #e6edf3; --muted: #9aa6b2; --accent: #4493f8; --on-accent: #0d1117; }
}
html, body { height: 100%; margin: 0; }
body { background: var(--bg); color: var(--fg); font: 16px/1.5 system-ui, "Segoe UI", Cantarell, "Noto Sans", sans-serif;
       display: flex; align-items: center; justify-content: center; }
main { max-width: 36rem; padding: 2rem; text-align: center; }
.product { display: flex; align-items: center; justify-content: center; gap: .75rem; margin-bottom: 2rem;
           font-size: 1.25rem; font-weight: 600; }
h1 { font-size: 1.5rem; line-height: 1.35; margin: 0 0 1rem; }
p { margin: 0 0 1rem; }
.note { color: var(--muted); }
button { font: inherit; font-weight: 600; padding: .6rem 1.6rem; border: 0; border-radius: .4rem;
         background: var(--accent); color: var(--on-accent); cursor: pointer; margin: .5rem 0 1.5rem; }
button:focus-visible { outline: 3px solid var(--fg); outline-offset: 2px; }
.reason { color: var(--muted); font-size: .8rem; overflow-wrap: anywhere; margin: 0; }
)";

// The button opens its address in place of the page. Run only by its hash.
constexpr std::string_view kScript =
    "document.getElementById(\"retry\").addEventListener(\"click\", function () { "
    "location.replace(this.dataset.address); });";

std::string csp_hash(std::string_view text) {
    const std::array<std::uint8_t, 32> digest = sha256(text);
    return "'sha256-" + base64_encode(digest) + "'";
}

}  // namespace

std::string button_address(const RecoveryPage& page) {
    const std::string& wanted = page.open_address.empty() ? page.address : page.open_address;
    return is_store_address(wanted) ? wanted : page.start_address;
}

std::string displayed_address(std::string_view address) {
    const Result<Url> parsed = Url::parse(address);
    if (!parsed) return {};
    const Url& url = parsed.value();
    return url.host.empty() ? url.scheme + ":" + url.path : url.origin() + url.path;
}

const std::string& recovery_page_policy() {
    static const std::string policy = "default-src 'none'; script-src " + csp_hash(kScript) + "; style-src " +
                                      csp_hash(kStyle) + "; img-src data:; base-uri 'none'; form-action 'none'";
    return policy;
}

std::string recovery_headline(Trouble trouble, std::string_view product) {
    const std::string name(product);
    switch (trouble) {
        case Trouble::unreachable: return name + " can't reach the store. Check the shop's internet connection.";
        case Trouble::untrusted: return name + " could not verify the store's identity, so it did not open the store.";
        case Trouble::crashed: return "The store page stopped unexpectedly several times.";
        case Trouble::unsure: return name + " lost the connection to the store, so your last action may not have gone through.";
    }
    return {};
}

std::string recovery_page_html(const ProductMark& product, const RecoveryPage& page) {
    const Wording words = wording(page.trouble, product.name);
    const std::string name = html_escape(product.name);
    std::string html;
    html.reserve(4096 + product.icon_png.size() * 4 / 3);
    html += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + html_escape(recovery_page_policy()) + "\">\n";
    html += "<meta name=\"color-scheme\" content=\"light dark\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += "<title>" + name + "</title>\n<style>";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<main>\n<div class=\"product\">";
    if (!product.icon_png.empty()) {
        html += "<img src=\"data:image/png;base64," + base64_encode(product.icon_png) +
                "\" width=\"64\" height=\"64\" alt=\"\">";
    }
    html += "<span>" + name + "</span></div>\n";
    html += "<h1>" + html_escape(words.headline) + "</h1>\n";
    if (!words.detail.empty()) html += "<p>" + html_escape(words.detail) + "</p>\n";
    if (!words.self_retry_note.empty()) html += "<p class=\"note\">" + html_escape(words.self_retry_note) + "</p>\n";
    // Opening the store address again, in place of this page, is trying again.
    html += "<button type=\"button\" id=\"retry\" data-address=\"" + html_escape(button_address(page)) +
            "\" autofocus>" + html_escape(words.button) + "</button>\n";
    html += "<p class=\"reason\">" + html_escape(page.technical_reason) + "</p>\n";
    html += "<p class=\"reason\">" + html_escape(displayed_address(page.address)) + "</p>\n";
    html += "</main>\n<script>";
    html += kScript;
    html += "</script>\n</body>\n</html>\n";
    return html;
}

}  // namespace perch
