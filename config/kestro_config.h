#pragma once

#include <string>
#include <string_view>

#include "shell/app/startup_context.h"
#include "shell/base/result.h"

namespace kestro {

inline constexpr std::string_view kProductName = "Kestro POS";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "pk.kestro.pos";
inline constexpr std::string_view kPackageName = "kestro-pos";
inline constexpr std::string_view kStoreLoginPath = "/store/login";
inline constexpr std::string_view kDevServerUrl = "http://localhost:3000/";

// The store web app's origin: "https://app.kestro.pk" in the product.
std::string_view store_origin();

// The waits of recovery: the shell's defaults in the product; test builds
// shorten every one of them by one factor.
perch::RecoveryTimings recovery_timings();

// The content security policy of the shell's own pages.
std::string content_security_policy();

// The main window: the store's login page in a centred 1366 × 900 window.
perch::Result<perch::WindowSpec> main_window_spec();

// Builds the whole compiled-in context around the packaged files; parses the
// main window's address, the development server address and the version.
perch::Result<perch::StartupContext> build_startup_context(perch::EmbeddedAssets assets);

}  // namespace kestro
