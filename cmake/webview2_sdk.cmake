# The WebView2 SDK: the Microsoft.Web.WebView2 NuGet package, restored with the
# machine's dotnet into the build folder at configure time (never committed).
set(WEBVIEW2_VERSION 1.0.4314.35)
set(WEBVIEW2_RESTORE ${PROJECT_BINARY_DIR}/webview2-restore)
set(WEBVIEW2_PACKAGE ${WEBVIEW2_RESTORE}/packages/microsoft.web.webview2/${WEBVIEW2_VERSION})
if(NOT EXISTS ${WEBVIEW2_PACKAGE}/build/native/include/WebView2.h)
  find_program(DOTNET dotnet REQUIRED)
  file(WRITE ${WEBVIEW2_RESTORE}/restore.csproj
       "<Project Sdk=\"Microsoft.NET.Sdk\">\n"
       "  <PropertyGroup><TargetFramework>net10.0</TargetFramework></PropertyGroup>\n"
       "  <ItemGroup><PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"${WEBVIEW2_VERSION}\" /></ItemGroup>\n"
       "</Project>\n")
  execute_process(COMMAND ${DOTNET} restore ${WEBVIEW2_RESTORE}/restore.csproj --packages ${WEBVIEW2_RESTORE}/packages
                  RESULT_VARIABLE WEBVIEW2_RESTORED OUTPUT_VARIABLE WEBVIEW2_RESTORE_LOG ERROR_VARIABLE WEBVIEW2_RESTORE_LOG)
  if(NOT WEBVIEW2_RESTORED EQUAL 0)
    message(FATAL_ERROR "dotnet could not restore Microsoft.Web.WebView2 ${WEBVIEW2_VERSION}:\n${WEBVIEW2_RESTORE_LOG}")
  endif()
endif()

# The SDK header includes "EventToken.h"; mingw-w64 ships it as eventtoken.h.
set(WEBVIEW2_SHIM ${PROJECT_BINARY_DIR}/webview2-shim)
file(WRITE ${WEBVIEW2_SHIM}/EventToken.h "#include <eventtoken.h>\n")

add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE ${WEBVIEW2_PACKAGE}/build/native/include ${WEBVIEW2_SHIM})
set(WEBVIEW2_LOADER_DLL ${WEBVIEW2_PACKAGE}/build/native/x64/WebView2Loader.dll)
