#include <gtest/gtest.h>

#include "shell/base/semver.h"
#include "shell/base/sha256.h"
#include "shell/base/url.h"

namespace {

struct UrlCase {
    const char* text;
    bool ok;
    const char* origin;
    const char* path;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.text; }

class UrlParse : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, ParsesOrRejects) {
    const auto url = perch::Url::parse(GetParam().text);
    ASSERT_EQ(url.ok(), GetParam().ok) << (url.ok() ? "" : url.error().message);
    if (!GetParam().ok) return;
    EXPECT_EQ(url.value().origin(), GetParam().origin);
    EXPECT_EQ(url.value().path, GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UrlParse,
    testing::Values(UrlCase{"https://app.kestro.pk/store/login", true, "https://app.kestro.pk", "/store/login"},
                    UrlCase{"HTTP://LocalHost:3000", true, "http://localhost:3000", "/"},
                    UrlCase{"perch://localhost/a%7Cb?x=1#f", true, "perch://localhost", "/a%7Cb"},
                    UrlCase{"http://127.0.0.1:65535/", true, "http://127.0.0.1:65535", "/"},
                    UrlCase{"http://[broken", false, "", ""}, UrlCase{"no scheme at all", false, "", ""},
                    UrlCase{"http:///path-only", false, "", ""}, UrlCase{"http://host:70000/", false, "", ""},
                    UrlCase{"", false, "", ""},
                    UrlCase{"http://ipc.localhost/plugin%3Aapp%7Cversion", true, "http://ipc.localhost",
                            "/plugin%3Aapp%7Cversion"},
                    UrlCase{"https://user@app.kestro.pk:8443/a/../b", true, "https://app.kestro.pk:8443", "/a/../b"}));

TEST(Url, KeepsQueryAndFragmentInHref) {
    EXPECT_EQ(perch::Url::parse("https://a.b/c?d=1#e").value().href(), "https://a.b/c?d=1#e");
}

// Userinfo is no part of the host or the origin, but an address that has it is another address.
TEST(Url, KeepsUserinfoApartFromTheHost) {
    const perch::Url with = perch::Url::parse("https://user:pw@app.kestro.pk:8443/a").value();
    EXPECT_EQ(with.userinfo, "user:pw");
    EXPECT_EQ(with.host, "app.kestro.pk");
    EXPECT_EQ(with.origin(), "https://app.kestro.pk:8443");
    EXPECT_EQ(with.href(), "https://user:pw@app.kestro.pk:8443/a");
    EXPECT_EQ(perch::Url::parse("https://app.kestro.pk.evil@example.com/").value().host, "example.com");
    EXPECT_FALSE(perch::Url::parse("https://app.kestro.pk/a@b").value().userinfo);
}

TEST(Url, EffectivePortIsTheWrittenOneOrTheSchemesDefault) {
    const struct {
        const char* text;
        std::optional<std::uint16_t> port;
    } cases[] = {{"http://a/", 80}, {"https://a/", 443}, {"http://a:443/", 443}, {"https://a:8443/", 8443},
                 {"http://a:0/", 0}, {"perch://localhost/", std::nullopt}, {"perch://localhost:80/", 80}};
    for (const auto& c : cases) EXPECT_EQ(perch::Url::parse(c.text).value().effective_port(), c.port) << c.text;
}

TEST(Sha256, DigestsTheStandardsVectors) {
    const auto hex = [](std::string_view bytes) {
        std::string text;
        for (const std::uint8_t byte : perch::sha256(bytes)) {
            text += "0123456789abcdef"[byte >> 4];
            text += "0123456789abcdef"[byte & 15];
        }
        return text;
    };
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // Lengths at the padding's edges: 55, 56 and 64 bytes.
    EXPECT_EQ(hex(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    EXPECT_EQ(hex(std::string(56, 'a')), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
    EXPECT_EQ(hex(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
    EXPECT_EQ(hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(PercentCoding, DecodesAndEncodesComponents) {
    EXPECT_EQ(perch::percent_decode("plugin%3Awindow%7Ctitle"), "plugin:window|title");
    EXPECT_EQ(perch::percent_decode("100%"), "100%");
    EXPECT_EQ(perch::percent_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(perch::percent_encode_component("plugin:window|title"), "plugin%3Awindow%7Ctitle");
    EXPECT_EQ(perch::percent_encode_component("a b/\u00e9"), "a%20b%2F%C3%A9");
}

TEST(SemVer, ParsesValidVersions) {
    EXPECT_EQ(perch::SemVer::parse("0.1.0").value(), (perch::SemVer{0, 1, 0, "", ""}));
    EXPECT_EQ(perch::SemVer::parse("1.2.3-rc.1+build.5").value(), (perch::SemVer{1, 2, 3, "rc.1", "build.5"}));
    EXPECT_EQ(perch::SemVer::parse("10.20.30").value().to_string(), "10.20.30");
}

TEST(SemVer, RejectsMalformedVersions) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "1..3"}) {
        EXPECT_FALSE(perch::SemVer::parse(text).ok()) << text;
    }
}

}  // namespace
