#include <gtest/gtest.h>

#include <string>

#include "config/kestro_config.h"
#include "shell/assets/content_security_policy.h"

namespace {

const std::string kExpectedPolicy =
    "default-src 'self' perch://localhost https://perch.localhost http://localhost:* https://localhost:*; "
    "img-src 'self' data: blob: https: http:; "
    "style-src 'self' 'unsafe-inline'; "
    "script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
    "font-src 'self' data: https:; "
    "connect-src 'self' perch://localhost https://perch.localhost http://localhost:* https://localhost:* "
    "http://127.0.0.1:* https://127.0.0.1:* ws: wss: https:; "
    "frame-src 'self' https://www.google.com https://www.google.com/recaptcha/ https://www.gstatic.com "
    "https://www.gstatic.com/recaptcha/ https://vercel.live https://sandbox.api.getsafepay.com "
    "https://api.getsafepay.com https://sandbox.jazzcash.com.pk https://payments.jazzcash.com.pk "
    "https://sandboxapi.1link.net.pk https://api.1link.net.pk https://checkout.stripe.com "
    "https://www.sandbox.paypal.com https://www.paypal.com https://easypay.easypaisa.com.pk "
    "https://ap-gateway.mastercard.com https://test-gateway.mastercard.com https://eu-gateway.mastercard.com; "
    "frame-ancestors 'none'; "
    "base-uri 'self'; "
    "form-action 'self' https://sandbox.jazzcash.com.pk https://payments.jazzcash.com.pk "
    "https://easypay.easypaisa.com.pk https://ap-gateway.mastercard.com https://test-gateway.mastercard.com "
    "https://eu-gateway.mastercard.com https://sandbox.api.getsafepay.com https://api.getsafepay.com "
    "https://sandboxapi.1link.net.pk https://api.1link.net.pk https://checkout.stripe.com "
    "https://www.sandbox.paypal.com https://www.paypal.com";

TEST(ContentSecurityPolicy, IsExactlyTheConfiguredText) { EXPECT_EQ(kestro::content_security_policy(), kExpectedPolicy); }

TEST(ContentSecurityPolicy, HasTenDirectivesWithTheirSourceCounts) {
    const auto directives = perch::parse_csp(kestro::content_security_policy());
    const std::pair<const char*, std::size_t> expected[] = {
        {"default-src", 5}, {"img-src", 5},     {"style-src", 2},        {"script-src", 3}, {"font-src", 3},
        {"connect-src", 10}, {"frame-src", 19}, {"frame-ancestors", 1}, {"base-uri", 1},   {"form-action", 14},
    };
    ASSERT_EQ(directives.size(), std::size(expected));
    for (std::size_t i = 0; i < directives.size(); ++i) {
        EXPECT_EQ(directives[i].name, expected[i].first);
        EXPECT_EQ(directives[i].sources.size(), expected[i].second) << directives[i].name;
    }
}

TEST(ContentSecurityPolicy, ServicesInBothFrameAndFormListsUseOneHost) {
    const auto directives = perch::parse_csp(kestro::content_security_policy());
    const auto& frame = directives[6].sources;
    for (const std::string& source : directives[9].sources) {
        EXPECT_NE(std::find(frame.begin(), frame.end(), source), frame.end()) << source;
    }
}

TEST(ContentSecurityPolicy, ParseAndSerializeRoundTrip) {
    const std::string policy = kestro::content_security_policy();
    EXPECT_EQ(perch::serialize_csp(perch::parse_csp(policy)), policy);
}

struct PageCase {
    const char* name;
    std::string html;
    std::vector<std::string> hashes;
    std::string expected_policy;
    std::string expected_html;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PreparePage : public testing::TestWithParam<PageCase> {};

TEST_P(PreparePage, FillsNoncesAndAddsSources) {
    int nonces = 0;
    const perch::PreparedPage page =
        perch::prepare_html_page(GetParam().html, "default-src 'self'; script-src 'self'; style-src 'self'",
                                 GetParam().hashes, [&] { return "n" + std::to_string(++nonces); });
    EXPECT_EQ(page.policy, GetParam().expected_policy);
    EXPECT_EQ(page.html, GetParam().expected_html);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreparePage,
    testing::Values(
        PageCase{"no_placeholder_no_hash", "<p>hi</p>", {}, "default-src 'self'; script-src 'self'; style-src 'self'",
                 "<p>hi</p>"},
        PageCase{"script_placeholder_twice",
                 "<script nonce=\"__PERCH_SCRIPT_NONCE__\"></script><script nonce=\"__PERCH_SCRIPT_NONCE__\"></script>",
                 {},
                 "default-src 'self'; script-src 'self' 'nonce-n1'; style-src 'self'",
                 "<script nonce=\"n1\"></script><script nonce=\"n1\"></script>"},
        PageCase{"both_placeholders",
                 "<style nonce=\"__PERCH_STYLE_NONCE__\"></style><script nonce=\"__PERCH_SCRIPT_NONCE__\"></script>",
                 {},
                 "default-src 'self'; script-src 'self' 'nonce-n1'; style-src 'self' 'nonce-n2'",
                 "<style nonce=\"n2\"></style><script nonce=\"n1\"></script>"},
        PageCase{"hashes_without_placeholder", "<p>hi</p>", {"'sha256-abc'"},
                 "default-src 'self'; script-src 'self' 'sha256-abc'; style-src 'self' 'sha256-abc'", "<p>hi</p>"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
