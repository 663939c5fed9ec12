#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <fstream>
#include <iterator>
#include <string>

#include "config/kestro_config.h"
#include "config/packaged_files.h"
#include "shell/assets/asset_server.h"
#include "shell/assets/brotli_form.h"
#include "shell/assets/brotli_stream.h"

namespace {

std::string source_file(const std::string& relative) {
    std::ifstream in(std::string(KESTRO_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

const perch::EmbeddedAssets& assets() {
    static const perch::EmbeddedAssets table = kestro::packaged_files();
    return table;
}

TEST(PackagedFiles, HoldExactlyTheTwoFilesAndNoHashes) {
    ASSERT_EQ(assets().files().size(), 2u);
    EXPECT_TRUE(assets().files().contains("/index.html"));
    EXPECT_TRUE(assets().files().contains("/.placeholder"));
    EXPECT_TRUE(assets().global_hashes().empty());
    EXPECT_TRUE(assets().html_hashes("/index.html").empty());
}

TEST(PackagedFiles, EachIsOneBrotliStreamThatRoundTripsToTheSourceFile) {
    for (const auto& [key, source] : {std::pair{"/index.html", "out/index.html"}, {"/.placeholder", "out/.placeholder"}}) {
        const std::string original = source_file(source);
        const auto stream = assets().compressed(key).value();
        EXPECT_TRUE(perch::is_single_meta_block(stream, original.size())) << key;
        EXPECT_LT(stream.size(), original.size()) << key;
        EXPECT_EQ(text(assets().get(key).value()), original) << key;
    }
}

TEST(PackagedFiles, StandByPageSendsTheUserToTheStore) {
    const std::string page = text(assets().get("/index.html").value());
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\">"));
    EXPECT_EQ(page.size(), 274u);
    EXPECT_NE(page.find("<meta charset=\"utf-8\" />"), std::string::npos);
    EXPECT_NE(page.find("<title>Kestro POS</title>"), std::string::npos);
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"0; url=https://app.kestro.pk\" />"), std::string::npos);
    EXPECT_NE(page.find("<p>Loading Kestro POS\u2026 <a href=\"https://app.kestro.pk\">continue</a>.</p>"),
              std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<style"), std::string::npos);
    EXPECT_NE(page.back(), '\n');
}

TEST(PackagedFiles, FolderNoteIsThreeLinesOf161Bytes) {
    const std::string note = text(assets().get("/.placeholder").value());
    EXPECT_EQ(note.size(), 161u);
    EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 3);
    EXPECT_EQ(note.back(), '\n');
    EXPECT_NE(note.find("https://app.kestro.pk"), std::string::npos);
    EXPECT_NE(note.find("frontendDist"), std::string::npos);
}

struct LookupCase {
    const char* request;
    const char* key;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.request; }

class AssetLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, ResolvesToItsKey) {
    const auto asset = perch::lookup_asset(assets(), GetParam().request);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->key, GetParam().key);
    EXPECT_EQ(asset->bytes.value(), assets().get(GetParam().key).value());
}

INSTANTIATE_TEST_SUITE_P(Paths, AssetLookup,
                         testing::Values(LookupCase{"", "/index.html"}, LookupCase{"/", "/index.html"},
                                         LookupCase{"index.html", "/index.html"}, LookupCase{"/index", "/index.html"},
                                         LookupCase{"/index/", "/index.html"}, LookupCase{"/store/login", "/index.html"},
                                         LookupCase{"/.placeholder", "/.placeholder"},
                                         LookupCase{"//.placeholder/", "/.placeholder"},
                                         LookupCase{"/missing.js", "/index.html"},
                                         LookupCase{"/../../etc/passwd", "/index.html"}));

// A table that has pages only under the fallbacks shows each step in order.
TEST(AssetLookupFallbacks, TriesHtmlThenFolderIndexThenRootIndex) {
    std::vector<std::vector<std::uint8_t>> streams;  // outlive the table, which only points at them
    streams.reserve(3);
    const auto pack = [&](const std::string& content) {
        std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
        std::vector<std::uint8_t>& stream = streams.emplace_back(size);
        BrotliEncoderCompress(11, 22, BROTLI_MODE_TEXT, content.size(),
                              reinterpret_cast<const std::uint8_t*>(content.data()), &size, stream.data());
        stream.resize(size);
        return std::span<const std::uint8_t>(stream);
    };
    perch::EmbeddedAssets::Files files;
    files.emplace("/about.html", pack("about page"));
    files.emplace("/docs/index.html", pack("docs index"));
    files.emplace("/index.html", pack("root index"));
    const perch::EmbeddedAssets table(std::move(files), {}, {});

    EXPECT_EQ(perch::lookup_asset(table, "/about")->key, "/about.html");
    EXPECT_EQ(perch::lookup_asset(table, "/docs")->key, "/docs/index.html");
    EXPECT_EQ(perch::lookup_asset(table, "/docs/")->key, "/docs/index.html");
    EXPECT_EQ(perch::lookup_asset(table, "/elsewhere")->key, "/index.html");

    const perch::EmbeddedAssets empty;
    EXPECT_FALSE(perch::lookup_asset(empty, "/"));
}

TEST(BrotliStream, RejectsCorruptTruncatedAndTrailingInput) {
    const auto stream = assets().compressed("/index.html").value();
    std::vector<std::uint8_t> truncated(stream.begin(), stream.end() - 3);
    std::vector<std::uint8_t> trailing(stream.begin(), stream.end());
    trailing.push_back(0);
    std::vector<std::uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0xFF};
    for (const auto& [input, message] : {std::pair{truncated, "the Brotli stream ends early"},
                                         {trailing, "bytes follow the end of the Brotli stream"},
                                         {garbage, "the Brotli stream is corrupt"}}) {
        const auto decoded = perch::brotli_decompress(input);
        ASSERT_FALSE(decoded) << message;
        EXPECT_EQ(decoded.error().message, message);
    }

    // A packaged file that does not decode is answered with why, not with another file.
    perch::EmbeddedAssets::Files files;
    files.emplace("/index.html", stream);
    files.emplace("/notes.txt", std::span<const std::uint8_t>(garbage));
    const perch::EmbeddedAssets table(std::move(files), {}, {});
    const perch::ProtocolResponse response = perch::serve_packaged_file(table, std::nullopt, "/notes.txt");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(text(response.body), "cannot serve /notes.txt: the Brotli stream is corrupt");
}

TEST(BrotliForm, TellsASingleMetaBlockFromOtherShapes) {
    const std::string content(100000, 'x');
    std::vector<std::uint8_t> small_window(BrotliEncoderMaxCompressedSize(content.size()));
    std::size_t size = small_window.size();
    ASSERT_TRUE(BrotliEncoderCompress(11, 16, BROTLI_MODE_TEXT, content.size(),
                                      reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                      small_window.data()));
    small_window.resize(size);
    const auto form = perch::read_brotli_form(small_window).value();
    EXPECT_EQ(form.window_bits, 16);
    EXPECT_FALSE(perch::is_single_meta_block(small_window, content.size()));
    const auto index = assets().compressed("/index.html").value();
    EXPECT_FALSE(perch::is_single_meta_block(index, 1));
}

struct ServeCase {
    const char* request;
    const char* content_type;
    bool has_policy;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ServeCase& c, std::ostream* os) { *os << c.request; }

class ServePackaged : public testing::TestWithParam<ServeCase> {};

TEST_P(ServePackaged, AttachesThePolicyToHtmlOnly) {
    const std::optional<std::string> policy = kestro::content_security_policy();
    const perch::ProtocolResponse response = perch::serve_packaged_file(assets(), policy, GetParam().request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-type"), GetParam().content_type);
    if (GetParam().has_policy) {
        EXPECT_EQ(response.header("Content-Security-Policy"), *policy);  // no placeholder, no hashes: as configured
    } else {
        EXPECT_FALSE(response.header("Content-Security-Policy"));
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, ServePackaged,
                         testing::Values(ServeCase{"/", "text/html; charset=utf-8", true},
                                         ServeCase{"/store/login", "text/html; charset=utf-8", true},
                                         ServeCase{"/.placeholder", "text/plain; charset=utf-8", false}));

TEST(ServePackaged, NoteIsServedDecompressed) {
    const auto response = perch::serve_packaged_file(assets(), std::nullopt, "/.placeholder");
    EXPECT_EQ(text(response.body), source_file("out/.placeholder"));
}

TEST(ServePackaged, MissingTableEntryIsANotFoundResponse) {
    const auto response = perch::serve_packaged_file(perch::EmbeddedAssets{}, std::nullopt, "/x");
    EXPECT_EQ(response.status, 404);
}

}  // namespace
