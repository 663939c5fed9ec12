// What the program says when the C++ runtime must stop it (an exception that
// nothing catches, running out of memory while the context is built).
//
// The static C++ runtime's default handler names the exception's type through
// its demangler, 46 KB of the Windows program. Defining that handler here
// keeps the runtime's own (and the demangler) out of the link; this one gives
// the same report without the type's name, then stops the process the same way.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    std::fputs("terminate called", stderr);
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& exception) {
            std::fputs(" after throwing an exception\n  what():  ", stderr);
            std::fputs(exception.what(), stderr);
        } catch (...) {
            std::fputs(" after throwing an exception that is no std::exception", stderr);
        }
    }
    std::fputs("\n", stderr);
    std::abort();
}

}  // namespace __gnu_cxx
