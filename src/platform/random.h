// Cryptographically random bytes and identifiers.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// n random bytes from the system's cryptographic generator.
std::string RandomBytes(size_t n);
// Lower-case hexadecimal text of n random bytes (2n digits).
std::string RandomHex(size_t n);
// A random version 4 UUID in its 36-character lower-case text form.
std::string NewUUID();

}  // namespace platform
