// Cryptographically random bytes and identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A source of random bytes; tests install a predictable one (see
// src/effects/).
class Random {
 public:
  virtual ~Random() = default;
  virtual std::string Bytes(size_t n) = 0;
};
// The system's cryptographic generator.
Random& SystemRandom();

// n random bytes from the installed source (the system's generator unless
// replaced).
std::string RandomBytes(size_t n);
// A number from 8 random bytes of the installed source, the first byte
// highest.
uint64_t RandomUint64();
// Lower-case hexadecimal text of n random bytes (2n digits).
std::string RandomHex(size_t n);
// A random version 4 UUID in its 36-character lower-case text form.
std::string NewUUID();

}  // namespace platform
