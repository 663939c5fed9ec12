// Holds a Wine session's desktop open for the whole test run. Wine closes a
// desktop one second after its last program (other than the desktop's own
// process) ends, and starts it again for the next program: each test program
// then paid for a new desktop process, and one that started while the old
// desktop was closing could be refused its first window ("Access denied":
// its parent, the desktop window it was given, belonged to the closing
// desktop). This program is one more user of the desktop, so that it stays.
// It ends with the session's server.
#include <windows.h>

#include <cstdio>

int main() {
    if (GetDesktopWindow() == nullptr) return 1;
    std::puts("ready");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
