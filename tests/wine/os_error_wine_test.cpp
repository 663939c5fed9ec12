// The Win32 adapters: a last error and an HRESULT become an Error of the kind
// asked for, with the step, the system's text and the code.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "os/os_error.h"
#include "os/wide_text.h"

namespace {

using perch::ErrorKind;

TEST(Win32ErrorAdapters, KeepTheKindTheStepTheSystemsTextAndTheCode) {
    struct Case {
        const char* name;
        perch::Error error;
        ErrorKind kind;
        std::string message;
        long os_code;
    };
    const long denied = static_cast<long>(E_ACCESSDENIED);
    // A customer-defined code: the system has no text for it.
    const unsigned long unexplained = 0x20000001;
    for (const Case& c : {
             Case{"last error with a step", perch::os::win32_error(ERROR_FILE_NOT_FOUND, "cannot open x"),
                  ErrorKind::os, "cannot open x: " + perch::os::win32_error_text(ERROR_FILE_NOT_FOUND),
                  ERROR_FILE_NOT_FOUND},
             Case{"last error alone", perch::os::win32_error(ERROR_NOT_ENOUGH_MEMORY), ErrorKind::os,
                  perch::os::win32_error_text(ERROR_NOT_ENOUGH_MEMORY), ERROR_NOT_ENOUGH_MEMORY},
             Case{"HRESULT of the engine",
                  perch::os::hresult_error(denied, "the web engine failed to start", ErrorKind::engine),
                  ErrorKind::engine,
                  "the web engine failed to start: " + perch::os::win32_error_text(static_cast<unsigned long>(denied)),
                  denied},
             Case{"HRESULT of the system", perch::os::hresult_error(denied, "COM could not start"), ErrorKind::os,
                  "COM could not start: " + perch::os::win32_error_text(static_cast<unsigned long>(denied)), denied},
             Case{"last error the system cannot explain", perch::os::win32_error(unexplained, "cannot open x"),
                  ErrorKind::os, "cannot open x: unknown error (os error 536870913)", 0x20000001},
             Case{"last error the system cannot explain, said otherwise",
                  perch::os::win32_error(unexplained, {}, "Unknown error"), ErrorKind::os,
                  "Unknown error (os error 536870913)", 0x20000001},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.kind, c.kind);
        EXPECT_EQ(c.error.message, c.message);
        EXPECT_EQ(c.error.os_code, c.os_code);
    }
    // The system's text has no line end, and the code follows it.
    const std::string text = perch::os::win32_error_text(ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_GT(text.size(), std::string(" (os error 2)").size()) << text;
    EXPECT_TRUE(perch::os::win32_error_text(static_cast<unsigned long>(denied)).ends_with(" (os error 2147942405)"));
}

}  // namespace
