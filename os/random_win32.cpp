/*
 * Fills the buffer with one request to the system-preferred generator, which needs no algorithm
 * handle, hence the null first argument; a negative NTSTATUS becomes an Error.
 */
#include <windows.h>
#include <bcrypt.h>

#include "os/random.h"

namespace perch::os {

Result<void> fill_random(std::span<std::uint8_t> out) {
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        return Error{
            ErrorKind::os,
            "the system random generator failed (status " + std::to_string(static_cast<unsigned long>(status)) + ")",
            static_cast<long>(status)};
    }
    return {};
}

}  // namespace perch::os
