#include <gtest/gtest.h>

#include "bridge/caller_origin.h"

namespace perch {
namespace {

constexpr std::string_view kProtocols[] = {kAssetProtocol, kIpcProtocol};

struct OriginCase {
    const char* url;
    bool local;
};

// One table a case, not a test a row: the table also runs under Wine, where
// each test is a process of its own.
void expect_local_only_for_own_origins(ProtocolUrlForm form, std::initializer_list<OriginCase> cases) {
    const OwnOrigins own(form, false, kProtocols);
    for (const OriginCase& c : cases) EXPECT_EQ(own.is_local(c.url), c.local) << c.url;
}

// The shell's own origins on WebKitGTK (perch://localhost, ipc://localhost):
// exact, and every near miss a page could stand at.
TEST(OwnOrigins, CustomSchemeFormIsLocalOnlyForTheShellsOwnOrigins) {
    expect_local_only_for_own_origins(ProtocolUrlForm::custom_scheme, {
        {"perch://localhost/index.html", true},
        {"perch://localhost", true},
        {"ipc://localhost/", true},
        // The engine lowers scheme and host before the shell sees an address.
        {"PERCH://LOCALHOST/index.html", true},
        // A custom scheme has no default port: any port is another origin.
        {"perch://localhost:80/", false},
        {"perch://localhost:1/", false},
        {"ipc://localhost:443/", false},
        {"perch://localhost:0/", false},
        {"perch://user@localhost/", false},
        {"ipc://user:key@localhost/", false},
        {"perch://localhost./", false},
        {"perch://x.localhost/", false},
        {"perch://evil.localhost/", false},
        {"perch://localhost.evil.example/", false},
        {"perch://l\xD0\xBE" "calhost/", false},  // a Cyrillic "o"
        {"perch://evil.example/", false},
        {"http://localhost/", false},
        {"http://perch.localhost/", false},
        {"https://app.kestro.pk/store/login", false},
        {"", false},
        {"not a url", false},
    });
}

// The same on WebView2 (http://perch.localhost, http://ipc.localhost).
TEST(OwnOrigins, LocalhostHostFormIsLocalOnlyForTheShellsOwnOrigins) {
    expect_local_only_for_own_origins(ProtocolUrlForm::localhost_host, {
        {"http://perch.localhost/index.html", true},
        {"http://perch.localhost", true},
        {"http://ipc.localhost/x", true},
        // The engine lowers scheme and host and drops a default port.
        {"HTTP://PERCH.LOCALHOST/", true},
        {"http://perch.localhost:80/", true},
        {"http://perch.localhost:8080/", false},
        {"http://perch.localhost:443/", false},
        {"http://ipc.localhost:1/", false},
        {"http://perch.localhost:0/", false},
        {"https://perch.localhost/", false},
        {"https://perch.localhost:80/", false},
        {"http://user@perch.localhost/", false},
        {"http://user:key@ipc.localhost/", false},
        {"http://perch.localhost@evil.example/", false},
        {"http://perch.localhost./", false},
        {"http://ipc.localhost./", false},
        {"http://x.perch.localhost/", false},
        {"http://x.ipc.localhost/", false},
        {"http://xperch.localhost/", false},
        {"http://evil.localhost/", false},
        {"http://localhost/", false},
        {"http://perch.localhost.evil.example/", false},
        // Look-alikes: a Cyrillic "e", as written and as the engine sends it (punycode).
        {"http://p\xD0\xB5rch.localhost/", false},
        {"http://xn--prch-v4d.localhost/", false},
        {"perch://localhost/", false},
        {"not a url", false},
    });
}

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
