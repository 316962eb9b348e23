#include "platform/random.h"

#include <openssl/rand.h>

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/effect_slots.h"
#include "platform/library.h"

namespace platform {
namespace {

// OpenSSL's generator, loaded on first use (the header serves for the
// prototype only); null when the library cannot be loaded.
decltype(&::RAND_bytes) RandBytes() {
  using Fn = decltype(&::RAND_bytes);
  static const auto loaded =
      BindLibrary<Fn>("libcrypto.so.3", [](SharedLibrary& lib, Fn& f) { lib.Bind("RAND_bytes", f); });
  return loaded.error.empty() ? loaded.fn : nullptr;
}

// The kernel's generator fills `out`; false when the kernel has none.
bool KernelBytes(std::string& out) {
  size_t got = 0;
  while (got < out.size()) {
    ssize_t r = ::getrandom(out.data() + got, out.size() - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

// The kernel's generator, else OpenSSL's: loading the crypto library costs
// a command that needs one request id far more than the id itself. Without
// either there is no secure randomness at all and going on would be unsafe.
std::string SystemBytes(size_t n) {
  std::string out(n, '\0');
  if (n == 0 || KernelBytes(out)) return out;
  auto rand_bytes = RandBytes();
  if (!rand_bytes || rand_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) std::abort();
  return out;
}

class SystemSource : public Random {
 public:
  std::string Bytes(size_t n) override { return SystemBytes(n); }
};

std::atomic<Random*> g_random{nullptr};

}  // namespace

Random& SystemRandom() {
  static SystemSource source;
  return source;
}

std::string RandomBytes(size_t n) {
  Random* r = g_random.load();
  return r ? r->Bytes(n) : SystemBytes(n);
}

uint64_t RandomUint64() {
  uint64_t v = 0;
  for (unsigned char c : RandomBytes(8)) v = (v << 8) | c;
  return v;
}

std::string RandomHex(size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string b = RandomBytes(n);
  std::string out;
  out.reserve(2 * n);
  for (unsigned char c : b) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string NewUUID() {
  std::string b = RandomBytes(16);
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0f) | 0x40);
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3f) | 0x80);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    unsigned char c = static_cast<unsigned char>(b[i]);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

namespace slots {
Random* ExchangeRandom(Random* r) { return g_random.exchange(r); }
}  // namespace slots

}  // namespace platform
