// The Windows program's Brotli decoder, which is built without the built-in
// dictionary, against the packaged files and a stream that needs the dictionary.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "config/packaged_files.h"
#include "shell/assets/asset_server.h"
#include "shell/assets/brotli_form.h"
#include "shell/assets/brotli_stream.h"

namespace {

TEST(PackagedFilesOnWindows, EachDecodesToItsFullSizeWithoutTheDictionary) {
    const perch::EmbeddedAssets assets = kestro::packaged_files();
    for (const auto& [key, size] : {std::pair{"/index.html", 274u}, {"/.placeholder", 161u}}) {
        const auto bytes = assets.get(key);
        ASSERT_TRUE(bytes) << key << ": " << bytes.error().message;
        EXPECT_EQ(bytes.value().size(), size) << key;
        EXPECT_TRUE(perch::is_single_meta_block(assets.compressed(key).value(), size)) << key;
    }
}

// "The information about the government of the international community",
// compressed by Brotli's encoder at quality 11: most of it is dictionary words.
constexpr std::array<std::uint8_t, 22> kStreamWithDictionaryWords = {
    0x1b, 0x42, 0x00, 0xf8, 0xa5, 0xa8, 0xd0, 0x52, 0x98, 0x43, 0xa4,
    0x69, 0x27, 0x60, 0x71, 0xe7, 0x1e, 0x6f, 0x17, 0xec, 0xb7, 0x09,
};

TEST(PackagedFilesOnWindows, AStreamThatUsesTheDictionaryFailsWithAClearError) {
    const auto decoded = perch::brotli_decompress(kStreamWithDictionaryWords);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message,
              "the Brotli stream uses the built-in dictionary, which this program's decoder leaves out");

    // Served, such a file is an error response that says so, not a crash or another page.
    perch::EmbeddedAssets::Files files;
    files.emplace("/index.html", kStreamWithDictionaryWords);
    const perch::EmbeddedAssets table(std::move(files), {}, {});
    const perch::ProtocolResponse response = perch::serve_packaged_file(table, std::nullopt, "/");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()),
              "cannot serve /index.html: the Brotli stream uses the built-in dictionary, which this program's "
              "decoder leaves out");
}

}  // namespace
