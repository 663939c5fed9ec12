#include <array>
#include <string>
#include <utility>

#include "config/kestro_config.h"
#include "shell/assets/content_security_policy.h"
#include "shell/base/origins.h"

namespace kestro {
namespace {

// Third-party services the store web app embeds or posts forms to.
namespace host {
constexpr const char* google = "https://www.google.com";
constexpr const char* google_recaptcha = "https://www.google.com/recaptcha/";
constexpr const char* gstatic = "https://www.gstatic.com";
constexpr const char* gstatic_recaptcha = "https://www.gstatic.com/recaptcha/";
constexpr const char* vercel_live = "https://vercel.live";
constexpr const char* safepay_sandbox = "https://sandbox.api.getsafepay.com";
constexpr const char* safepay = "https://api.getsafepay.com";
constexpr const char* jazzcash_sandbox = "https://sandbox.jazzcash.com.pk";
constexpr const char* jazzcash = "https://payments.jazzcash.com.pk";
constexpr const char* onelink_sandbox = "https://sandboxapi.1link.net.pk";
constexpr const char* onelink = "https://api.1link.net.pk";
constexpr const char* stripe_checkout = "https://checkout.stripe.com";
constexpr const char* paypal_sandbox = "https://www.sandbox.paypal.com";
constexpr const char* paypal = "https://www.paypal.com";
constexpr const char* easypaisa = "https://easypay.easypaisa.com.pk";
constexpr const char* card_gateway = "https://ap-gateway.mastercard.com";
constexpr const char* card_gateway_test = "https://test-gateway.mastercard.com";
constexpr const char* card_gateway_eu = "https://eu-gateway.mastercard.com";
}  // namespace host

}  // namespace

std::string content_security_policy() {
    using perch::ProtocolUrlForm;
    const std::string asset_scheme_form = perch::protocol_origin(perch::kAssetProtocol, ProtocolUrlForm::custom_scheme);
    const std::string asset_https_form =
        perch::protocol_origin(perch::kAssetProtocol, ProtocolUrlForm::localhost_host, /*https=*/true);

    const std::vector<perch::CspDirective> directives = {
        {"default-src", {"'self'", asset_scheme_form, asset_https_form, "http://localhost:*", "https://localhost:*"}},
        {"img-src", {"'self'", "data:", "blob:", "https:", "http:"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"script-src", {"'self'", "'unsafe-inline'", "'unsafe-eval'"}},
        {"font-src", {"'self'", "data:", "https:"}},
        {"connect-src",
         {"'self'", asset_scheme_form, asset_https_form, "http://localhost:*", "https://localhost:*",
          "http://127.0.0.1:*", "https://127.0.0.1:*", "ws:", "wss:", "https:"}},
        {"frame-src",
         {"'self'", host::google, host::google_recaptcha, host::gstatic, host::gstatic_recaptcha, host::vercel_live,
          host::safepay_sandbox, host::safepay, host::jazzcash_sandbox, host::jazzcash, host::onelink_sandbox,
          host::onelink, host::stripe_checkout, host::paypal_sandbox, host::paypal, host::easypaisa,
          host::card_gateway, host::card_gateway_test, host::card_gateway_eu}},
        {"frame-ancestors", {"'none'"}},
        {"base-uri", {"'self'"}},
        {"form-action",
         {"'self'", host::jazzcash_sandbox, host::jazzcash, host::easypaisa, host::card_gateway,
          host::card_gateway_test, host::card_gateway_eu, host::safepay_sandbox, host::safepay,
          host::onelink_sandbox, host::onelink, host::stripe_checkout, host::paypal_sandbox, host::paypal}},
    };
    return perch::serialize_csp(directives);
}

}  // namespace kestro
