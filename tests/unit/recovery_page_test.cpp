#include <gtest/gtest.h>

#include <regex>

#include "shell/base/base64.h"
#include "shell/base/sha256.h"
#include "shell/recovery/recovery_page.h"

namespace perch {
namespace {

const std::uint8_t kIcon[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff};
const ProductMark kProduct{"Kestro POS", kIcon};

bool contains(const std::string& html, std::string_view text) { return html.find(text) != std::string::npos; }

int occurrences(const std::string& html, std::string_view text) {
    int count = 0;
    for (auto at = html.find(text); at != std::string::npos; at = html.find(text, at + 1)) ++count;
    return count;
}

TEST(RecoveryPage, EachTroubleSaysWhatHappenedAndOffersItsButton) {
    const struct {
        Trouble trouble;
        std::string_view headline;
        std::string_view button;
        bool retries_by_itself;
    } cases[] = {
        {Trouble::unreachable, "Kestro POS can&#39;t reach the store. Check the shop&#39;s internet connection.",
         "Try again", true},
        {Trouble::untrusted, "Kestro POS could not verify the store&#39;s identity, so it did not open the store.",
         "Try again", true},
        {Trouble::crashed, "The store page stopped unexpectedly several times.", "Try again", false},
        {Trouble::unsure,
         "Kestro POS lost the connection to the store, so your last action may not have gone through.",
         "Open the store", false},
    };
    for (const auto& c : cases) {
        const std::string html =
            recovery_page_html(kProduct, {c.trouble, "https://app.kestro.pk/store/login", "engine said no", "", ""});
        SCOPED_TRACE(std::string(c.headline));
        EXPECT_TRUE(html.starts_with("<!doctype html>\n<html lang=\"en\">"));
        EXPECT_TRUE(contains(html, "<title>Kestro POS</title>"));
        EXPECT_TRUE(contains(html, "<h1>" + std::string(c.headline) + "</h1>"));
        EXPECT_TRUE(contains(html, "data-address=\"https://app.kestro.pk/store/login\" autofocus>" +
                                       std::string(c.button) + "</button>"));
        EXPECT_EQ(contains(html, "<p class=\"note\">"), c.retries_by_itself) << "the note that it retries by itself";
        EXPECT_TRUE(contains(html, "<p class=\"reason\">engine said no</p>"));
        EXPECT_TRUE(contains(html, "<p class=\"reason\">https://app.kestro.pk/store/login</p>"));
        // The page has no way past a certificate it could not verify.
        EXPECT_FALSE(contains(html, "<a ")) << "no link anywhere";
    }
}

TEST(RecoveryPage, NeedsNothingFromTheNetwork) {
    const std::string html = recovery_page_html(kProduct, {Trouble::unreachable, "https://app.kestro.pk/", "offline", "", ""});
    // Every src is a data: address; nothing links, imports or fetches anything.
    const std::regex source(R"re((src|href)\s*=\s*"([^"]*)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), source); it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE((*it)[2].str().starts_with("data:image/png;base64,")) << (*it)[0];
    }
    // Its one script is inline: a script element with any attribute (src, type) is none of its own.
    for (const char* fetching : {"<link", "<script ", "@import", "url(", "<iframe", "<object"}) {
        EXPECT_FALSE(contains(html, fetching)) << fetching;
    }
}

TEST(RecoveryPage, ShowsTheIconInlineAndReadsInBothThemes) {
    const std::string html = recovery_page_html(kProduct, {Trouble::unreachable, "https://a/", "r", "", ""});
    EXPECT_TRUE(contains(html, "<img src=\"data:image/png;base64," + base64_encode(kIcon) +
                                   "\" width=\"64\" height=\"64\" alt=\"\"><span>Kestro POS</span>"));
    EXPECT_TRUE(contains(html, "<meta name=\"color-scheme\" content=\"light dark\">"));
    EXPECT_TRUE(contains(html, "@media (prefers-color-scheme: dark)"));

    const std::string without_icon = recovery_page_html({"Kestro POS", {}}, {Trouble::unreachable, "https://a/", "r", "", ""});
    EXPECT_FALSE(contains(without_icon, "<img"));
    EXPECT_TRUE(contains(without_icon, "<div class=\"product\"><span>Kestro POS</span></div>"));
}

// The reason is the engine's text and the address came from a page: both may hold markup.
TEST(RecoveryPage, ReasonAndAddressCannotInjectMarkup) {
    const std::string html = recovery_page_html(
        {"Kestro <POS>", {}},
        {Trouble::unreachable, "https://x/\"><script>alert(1)</script>",
         "Error resolving \"<img src=x onerror=alert(1)>\": Name or service not known & 'more'", "", ""});
    EXPECT_EQ(occurrences(html, "<script"), 1) << "only the page's own script: " << html;
    EXPECT_FALSE(contains(html, "alert(1)</script>")) << html;
    EXPECT_FALSE(contains(html, "<img")) << html;
    EXPECT_TRUE(contains(html, "<title>Kestro &lt;POS&gt;</title>"));
    EXPECT_TRUE(contains(html, "Error resolving &quot;&lt;img src=x onerror=alert(1)&gt;&quot;: Name or service not "
                               "known &amp; &#39;more&#39;"));
    // An address the parser refuses is neither shown nor opened.
    EXPECT_FALSE(contains(html, "https://x/")) << html;

    const std::string quoted = recovery_page_html(kProduct, {Trouble::unreachable, "https://x/it's&co", "r", "", ""});
    EXPECT_TRUE(contains(quoted, "data-address=\"https://x/it&#39;s&amp;co\"")) << quoted;
    EXPECT_TRUE(contains(quoted, "<p class=\"reason\">https://x/it&#39;s&amp;co</p>")) << quoted;
}

TEST(RecoveryPage, TheButtonOfAnUnsureSaleOpensTheStoreAfresh) {
    const std::string html = recovery_page_html(
        kProduct, {Trouble::unsure, "https://app.kestro.pk/store/sale", "reset", "https://app.kestro.pk/store/login", ""});
    EXPECT_TRUE(contains(html, "data-address=\"https://app.kestro.pk/store/login\""));
    EXPECT_TRUE(contains(html, "<p class=\"reason\">https://app.kestro.pk/store/sale</p>")) << "where it failed";
}

// The page stands where customers can see it: the address it shows keeps only
// where the till was going, never a query's order numbers or tokens, a
// fragment, or a user name and password.
TEST(RecoveryPage, ShowsTheFailedAddressAsSchemeHostAndPath) {
    const struct {
        std::string_view address;
        std::string_view shown;
    } cases[] = {
        {"https://app.kestro.pk/store/login", "https://app.kestro.pk/store/login"},
        {"https://app.kestro.pk/store/sale?order=77&token=s3cr3t", "https://app.kestro.pk/store/sale"},
        {"https://app.kestro.pk/store/sale#card-4242", "https://app.kestro.pk/store/sale"},
        {"https://app.kestro.pk/store/?#", "https://app.kestro.pk/store/"},
        {"https://cashier:pin@app.kestro.pk/store", "https://app.kestro.pk/store"},
        {"https://cashier@app.kestro.pk:8443/a?b#c", "https://app.kestro.pk:8443/a"},
        {"https://app.kestro.pk", "https://app.kestro.pk/"},
        {"HTTPS://APP.Kestro.PK/Store", "https://app.kestro.pk/Store"},
        {"https://app.kestro.pk/a%20b;v=1", "https://app.kestro.pk/a%20b;v=1"},
        {"about:blank", "about:blank"},
        {"not an address", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(displayed_address(c.address), c.shown) << c.address;

    const std::string html = recovery_page_html(
        kProduct, {Trouble::unreachable, "https://cashier:pin@app.kestro.pk/store/sale?order=77#card-4242", "r", "", ""});
    EXPECT_TRUE(contains(html, "<p class=\"reason\">https://app.kestro.pk/store/sale</p>")) << html;
    // Only the button keeps the whole address, to open it again; nothing shows it.
    const std::string seen = std::regex_replace(html, std::regex(R"re( data-address="[^"]*")re"), "");
    for (const char* hidden : {"order=77", "card-4242", "cashier", "pin@"}) {
        EXPECT_FALSE(contains(seen, hidden)) << hidden;
    }
}

// The button opens an address of the store or the start address, never
// anything a script or the shell's own origin could run in its place.
TEST(RecoveryPage, TheButtonOpensOnlyAnAddressOfTheStore) {
    constexpr std::string_view start = "https://app.kestro.pk/store/login";
    const struct {
        std::string_view address;
        std::string_view open_address;
        std::string_view opens;
    } cases[] = {
        {"https://app.kestro.pk/store/sale", "", "https://app.kestro.pk/store/sale"},
        {"http://app.kestro.pk/store/", "", "http://app.kestro.pk/store/"},
        {"https://app.kestro.pk/store/sale?x=1#y", "", "https://app.kestro.pk/store/sale?x=1#y"},
        {"https://pay.example.com/checkout", "", "https://pay.example.com/checkout"},
        {"https://app.kestro.pk/store/sale", "https://app.kestro.pk/store/login", "https://app.kestro.pk/store/login"},
        {"https://app.kestro.pk/store/sale", "javascript:alert(1)", start},
        {"javascript:alert(document.cookie)", "", start},
        {"JavaScript:alert(1)", "", start},
        {" javascript:alert(1)", "", start},
        {"data:text/html,<script>alert(1)</script>", "", start},
        {"file:///etc/passwd", "", start},
        {"about:blank", "", start},
        {"perch://localhost/index.html", "", start},
        {"http://perch.localhost/index.html", "", start},
        {"ipc://localhost/uninstall_app", "", start},
        {"", "", start},
    };
    for (const auto& c : cases) {
        const RecoveryPage page{Trouble::crashed, std::string(c.address), "r", std::string(c.open_address),
                                std::string(start)};
        EXPECT_EQ(button_address(page), c.opens) << c.address << " / " << c.open_address;
        EXPECT_TRUE(contains(recovery_page_html(kProduct, page), "data-address=\"" + html_escape(c.opens) + "\""))
            << c.address;
    }
}

// Nothing runs or loads but what the page brings: its style and its one
// script by their hashes, its icon inline; no handler attribute, which such a
// policy would block (a button that does nothing).
TEST(RecoveryPage, CarriesAStrictContentSecurityPolicy) {
    const std::string html = recovery_page_html(kProduct, {Trouble::unreachable, "https://app.kestro.pk/", "r", "", ""});
    const std::string& policy = recovery_page_policy();
    const std::regex shape(
        "default-src 'none'; script-src 'sha256-([A-Za-z0-9+/=]{44})'; style-src 'sha256-([A-Za-z0-9+/=]{44})'; "
        "img-src data:; base-uri 'none'; form-action 'none'");
    std::smatch hashes;
    ASSERT_TRUE(std::regex_match(policy, hashes, shape)) << policy;

    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + html_escape(policy) + "\">";
    ASSERT_TRUE(contains(html, meta)) << html;
    std::smatch script, style;
    ASSERT_TRUE(std::regex_search(html, script, std::regex("<script>([^<]*)</script>")));
    ASSERT_TRUE(std::regex_search(html, style, std::regex("<style>([^<]*)</style>")));
    EXPECT_LT(html.find(meta), html.find("<style>")) << "the policy comes before what it governs";
    const auto csp_hash = [](const std::string& text) { return base64_encode(sha256(text)); };
    EXPECT_EQ(hashes[1].str(), csp_hash(script[1].str())) << "the script is not the one the policy names";
    EXPECT_EQ(hashes[2].str(), csp_hash(style[1].str())) << "the style is not the one the policy names";
    EXPECT_EQ(occurrences(html, "<script"), 1);
    EXPECT_EQ(occurrences(html, "<style"), 1);
    EXPECT_FALSE(std::regex_search(html, std::regex(R"re(\son[a-z]+\s*=)re", std::regex::icase))) << "a handler attribute";
    EXPECT_FALSE(std::regex_search(html, std::regex(R"re(\sstyle\s*=)re", std::regex::icase))) << "a style attribute";
}

TEST(RecoveryPage, HtmlEscape) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a & b", "a &amp; b"},
        {"<>\"'", "&lt;&gt;&quot;&#39;"},
        {"&amp;", "&amp;amp;"},
        {std::string_view("a\0b", 3), "a\xEF\xBF\xBD" "b"},
        {"caf\xC3\xA9 \xE2\x80\xA6", "caf\xC3\xA9 \xE2\x80\xA6"},  // UTF-8 passes through
    };
    for (const auto& c : cases) EXPECT_EQ(html_escape(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace perch
