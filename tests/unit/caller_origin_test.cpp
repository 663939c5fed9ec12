#include <gtest/gtest.h>

#include "bridge/caller_origin.h"

namespace perch {
namespace {

constexpr std::string_view kProtocols[] = {kAssetProtocol, kIpcProtocol};

struct OriginCase {
    const char* url;
    bool local;
};

void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.url; }

// The shell's own origins on WebKitGTK (perch://localhost, ipc://localhost):
// exact, and every near miss a page could stand at.
class CustomSchemeOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(CustomSchemeOrigin, IsLocalOnlyForTheShellsOwnOrigins) {
    const OwnOrigins own(ProtocolUrlForm::custom_scheme, false, kProtocols);
    EXPECT_EQ(own.is_local(GetParam().url), GetParam().local);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, CustomSchemeOrigin,
    ::testing::Values(OriginCase{"perch://localhost/index.html", true}, OriginCase{"perch://localhost", true},
                      OriginCase{"ipc://localhost/", true},
                      // The engine lowers scheme and host before the shell sees an address.
                      OriginCase{"PERCH://LOCALHOST/index.html", true},
                      // A custom scheme has no default port: any port is another origin.
                      OriginCase{"perch://localhost:80/", false}, OriginCase{"perch://localhost:1/", false},
                      OriginCase{"ipc://localhost:443/", false}, OriginCase{"perch://localhost:0/", false},
                      OriginCase{"perch://user@localhost/", false}, OriginCase{"ipc://user:key@localhost/", false},
                      OriginCase{"perch://localhost./", false}, OriginCase{"perch://x.localhost/", false},
                      OriginCase{"perch://evil.localhost/", false}, OriginCase{"perch://localhost.evil.example/", false},
                      OriginCase{"perch://l\xD0\xBE" "calhost/", false}, OriginCase{"perch://evil.example/", false},
                      OriginCase{"http://localhost/", false}, OriginCase{"http://perch.localhost/", false},
                      OriginCase{"https://app.kestro.pk/store/login", false}, OriginCase{"", false},
                      OriginCase{"not a url", false}));

// The same on WebView2 (http://perch.localhost, http://ipc.localhost).
class LocalhostHostOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(LocalhostHostOrigin, IsLocalOnlyForTheShellsOwnOrigins) {
    const OwnOrigins own(ProtocolUrlForm::localhost_host, false, kProtocols);
    EXPECT_EQ(own.is_local(GetParam().url), GetParam().local);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, LocalhostHostOrigin,
    ::testing::Values(OriginCase{"http://perch.localhost/index.html", true}, OriginCase{"http://perch.localhost", true},
                      OriginCase{"http://ipc.localhost/x", true},
                      // The engine lowers scheme and host and drops a default port.
                      OriginCase{"HTTP://PERCH.LOCALHOST/", true}, OriginCase{"http://perch.localhost:80/", true},
                      OriginCase{"http://perch.localhost:8080/", false}, OriginCase{"http://perch.localhost:443/", false},
                      OriginCase{"http://ipc.localhost:1/", false}, OriginCase{"http://perch.localhost:0/", false},
                      OriginCase{"https://perch.localhost/", false}, OriginCase{"https://perch.localhost:80/", false},
                      OriginCase{"http://user@perch.localhost/", false},
                      OriginCase{"http://user:key@ipc.localhost/", false},
                      OriginCase{"http://perch.localhost@evil.example/", false},
                      OriginCase{"http://perch.localhost./", false}, OriginCase{"http://ipc.localhost./", false},
                      OriginCase{"http://x.perch.localhost/", false}, OriginCase{"http://x.ipc.localhost/", false},
                      OriginCase{"http://xperch.localhost/", false}, OriginCase{"http://evil.localhost/", false},
                      OriginCase{"http://localhost/", false}, OriginCase{"http://perch.localhost.evil.example/", false},
                      // Look-alikes: a Cyrillic "e", as written and as the engine sends it (punycode).
                      OriginCase{"http://p\xD0\xB5rch.localhost/", false}, OriginCase{"http://xn--prch-v4d.localhost/", false},
                      OriginCase{"perch://localhost/", false}, OriginCase{"not a url", false}));

TEST(OwnOrigins, HttpsFormHasItsOwnDefaultPort) {
    const OwnOrigins own(ProtocolUrlForm::localhost_host, true, kProtocols);
    EXPECT_TRUE(own.is_local("https://perch.localhost/"));
    EXPECT_TRUE(own.is_local("https://perch.localhost:443/"));
    EXPECT_FALSE(own.is_local("https://perch.localhost:80/"));
    EXPECT_FALSE(own.is_local("http://perch.localhost/"));
}

// Navigation ---------------------------------------------------------------------

TEST(MayNavigate, NeverBringsAWindowFromAnotherOriginToTheShellsOwnHoweverTheAddressIsWritten) {
    const OwnOrigins own(ProtocolUrlForm::custom_scheme, false, kProtocols);
    struct Case {
        const char* target;
        bool allowed;
    };
    // Each from a page of the store.
    const Case cases[] = {
        {"perch://localhost/index.html", false},
        {"perch://user@localhost/index.html", false},  // userinfo still leads to the shell's origin
        {"PERCH://localhost/index.html", false},
        {"perch://localhost:1/index.html", true},  // another origin: a page there holds nothing
        {"perch://x.localhost/index.html", true},
        {"perch://localhost./index.html", true},
        {"https://app.kestro.pk/store/", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(may_navigate(own, "https://app.kestro.pk/store/login", c.target), c.allowed) << c.target;
    }
    EXPECT_FALSE(may_navigate(own, "perch://user@localhost/index.html", "perch://localhost/index.html"))
        << "a page that is no caller of the shell's own origin is not one of its pages";
}

}  // namespace
}  // namespace perch
