# The WebView2 SDK: the Microsoft.Web.WebView2 NuGet package, downloaded as a
# file from nuget.org, checked against a pinned checksum and unpacked into the
# build folder at configure time (never committed). A .nupkg is a zip file.
set(WEBVIEW2_VERSION 1.0.4314.35)
set(WEBVIEW2_SHA256 90778deb1b77e36292828b4b5833c9255c27533f40e0ddd55891ae718944edc4)
set(WEBVIEW2_NUPKG ${PROJECT_BINARY_DIR}/downloads/microsoft.web.webview2.${WEBVIEW2_VERSION}.nupkg)
set(WEBVIEW2_PACKAGE ${PROJECT_BINARY_DIR}/third_party/microsoft.web.webview2-${WEBVIEW2_VERSION})
if(NOT EXISTS ${WEBVIEW2_PACKAGE}/build/native/include/WebView2.h)
  file(DOWNLOAD
       https://api.nuget.org/v3-flatcontainer/microsoft.web.webview2/${WEBVIEW2_VERSION}/microsoft.web.webview2.${WEBVIEW2_VERSION}.nupkg
       ${WEBVIEW2_NUPKG} EXPECTED_HASH SHA256=${WEBVIEW2_SHA256} STATUS WEBVIEW2_DOWNLOAD)
  list(GET WEBVIEW2_DOWNLOAD 0 WEBVIEW2_DOWNLOAD_CODE)
  if(NOT WEBVIEW2_DOWNLOAD_CODE EQUAL 0)
    message(FATAL_ERROR "could not download Microsoft.Web.WebView2 ${WEBVIEW2_VERSION} from nuget.org: ${WEBVIEW2_DOWNLOAD}")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${WEBVIEW2_NUPKG} DESTINATION ${WEBVIEW2_PACKAGE}
       PATTERNS build/native/include/* build/native/x64/WebView2Loader.dll LICENSE.txt)
endif()

# The SDK header includes "EventToken.h"; mingw-w64 ships it as eventtoken.h.
set(WEBVIEW2_SHIM ${PROJECT_BINARY_DIR}/webview2-shim)
file(WRITE ${WEBVIEW2_SHIM}/EventToken.h "#include <eventtoken.h>\n")

add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE ${WEBVIEW2_PACKAGE}/build/native/include ${WEBVIEW2_SHIM})
set(WEBVIEW2_LOADER_DLL ${WEBVIEW2_PACKAGE}/build/native/x64/WebView2Loader.dll)
