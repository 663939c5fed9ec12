// A program that cannot call the control API (the real kestro-pos.exe) gets the
// records as a file: when STANDIN_REPORT names one, it is written as the
// process ends.
#include <string>

#include "object.h"
#include "standin_control.h"

namespace {

void write_report() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"STANDIN_REPORT", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    char* records = standin_control(R"({"op":"records"})");
    if (records == nullptr) return;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, records, static_cast<DWORD>(std::strlen(records)), &written, nullptr);
        CloseHandle(file);
    }
    standin_free(records);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) write_report();
    return TRUE;
}
