#include <gtest/gtest.h>

#include <regex>

#include "shell/base/base64.h"
#include "shell/recovery/recovery_page.h"

namespace perch {
namespace {

const std::uint8_t kIcon[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff};
const ProductMark kProduct{"Kestro POS", kIcon};

bool contains(const std::string& html, std::string_view text) { return html.find(text) != std::string::npos; }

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
            recovery_page_html(kProduct, {c.trouble, "https://app.kestro.pk/store/login", "engine said no", ""});
        SCOPED_TRACE(std::string(c.headline));
        EXPECT_TRUE(html.starts_with("<!doctype html>\n<html lang=\"en\">"));
        EXPECT_TRUE(contains(html, "<title>Kestro POS</title>"));
        EXPECT_TRUE(contains(html, "<h1>" + std::string(c.headline) + "</h1>"));
        EXPECT_TRUE(contains(html, "data-address=\"https://app.kestro.pk/store/login\" onclick=\"location.replace("
                                   "this.dataset.address)\" autofocus>" +
                                       std::string(c.button) + "</button>"));
        EXPECT_EQ(contains(html, "<p class=\"note\">"), c.retries_by_itself) << "the note that it retries by itself";
        EXPECT_TRUE(contains(html, "<p class=\"reason\">engine said no</p>"));
        EXPECT_TRUE(contains(html, "<p class=\"reason\">https://app.kestro.pk/store/login</p>"));
        // The page has no way past a certificate it could not verify.
        EXPECT_FALSE(contains(html, "<a ")) << "no link anywhere";
    }
}

TEST(RecoveryPage, NeedsNothingFromTheNetwork) {
    const std::string html = recovery_page_html(kProduct, {Trouble::unreachable, "https://app.kestro.pk/", "offline", ""});
    // Every src is a data: address; nothing links, imports or fetches anything.
    const std::regex source(R"re((src|href)\s*=\s*"([^"]*)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), source); it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE((*it)[2].str().starts_with("data:image/png;base64,")) << (*it)[0];
    }
    for (const char* fetching : {"<link", "<script", "@import", "url(", "<iframe", "<object"}) {
        EXPECT_FALSE(contains(html, fetching)) << fetching;
    }
}

TEST(RecoveryPage, ShowsTheIconInlineAndReadsInBothThemes) {
    const std::string html = recovery_page_html(kProduct, {Trouble::unreachable, "https://a/", "r", ""});
    EXPECT_TRUE(contains(html, "<img src=\"data:image/png;base64," + base64_encode(kIcon) +
                                   "\" width=\"64\" height=\"64\" alt=\"\"><span>Kestro POS</span>"));
    EXPECT_TRUE(contains(html, "<meta name=\"color-scheme\" content=\"light dark\">"));
    EXPECT_TRUE(contains(html, "@media (prefers-color-scheme: dark)"));

    const std::string without_icon = recovery_page_html({"Kestro POS", {}}, {Trouble::unreachable, "https://a/", "r", ""});
    EXPECT_FALSE(contains(without_icon, "<img"));
    EXPECT_TRUE(contains(without_icon, "<div class=\"product\"><span>Kestro POS</span></div>"));
}

// The reason is the engine's text and the address came from a page: both may hold markup.
TEST(RecoveryPage, ReasonAndAddressCannotInjectMarkup) {
    const std::string html = recovery_page_html(
        {"Kestro <POS>", {}},
        {Trouble::unreachable, "https://x/\"><script>alert(1)</script>",
         "Error resolving \"<img src=x onerror=alert(1)>\": Name or service not known & 'more'", ""});
    EXPECT_FALSE(contains(html, "<script")) << html;
    EXPECT_FALSE(contains(html, "<img")) << html;
    EXPECT_TRUE(contains(html, "<title>Kestro &lt;POS&gt;</title>"));
    EXPECT_TRUE(contains(html, "Error resolving &quot;&lt;img src=x onerror=alert(1)&gt;&quot;: Name or service not "
                               "known &amp; &#39;more&#39;"));
    EXPECT_TRUE(contains(html, "data-address=\"https://x/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""));
}

TEST(RecoveryPage, TheButtonOfAnUnsureSaleOpensTheStoreAfresh) {
    const std::string html = recovery_page_html(
        kProduct, {Trouble::unsure, "https://app.kestro.pk/store/sale", "reset", "https://app.kestro.pk/store/login"});
    EXPECT_TRUE(contains(html, "data-address=\"https://app.kestro.pk/store/login\""));
    EXPECT_TRUE(contains(html, "<p class=\"reason\">https://app.kestro.pk/store/sale</p>")) << "where it failed";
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
