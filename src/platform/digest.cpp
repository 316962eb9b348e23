// libcrypto is loaded on first use; its headers serve for types only.
#include "platform/digest.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>

#include "platform/library.h"

namespace platform {
namespace {

// Function pointers resolved from the shared library by name. Each field's type comes from the
// header's prototype, so calls through it are checked against the declared signature.
struct Crypto {
  decltype(&::EVP_MD_CTX_new) ctx_new;
  decltype(&::EVP_MD_CTX_free) ctx_free;
  decltype(&::EVP_DigestInit_ex) init;
  decltype(&::EVP_DigestUpdate) update;
  decltype(&::EVP_DigestFinal_ex) final;
  decltype(&::EVP_sha1) sha1;
  decltype(&::EVP_md5) md5;
  // The low-level SHA-1 calls (their chaining words are public fields).
  int (*sha1_init)(SHA_CTX*);
  int (*sha1_update)(SHA_CTX*, const void*, size_t);
  int (*sha1_final)(unsigned char*, SHA_CTX*);
};

// Binds the pointers on the first call; the function-local static makes that happen only once.
// When BindLibrary reports an error, the message goes to stderr and the process aborts.
const Crypto& Lib() {
  static const auto loaded = BindLibrary<Crypto>("libcrypto.so.3", [](SharedLibrary& l, Crypto& c) {
    // The && chain stops binding at the first symbol that fails.
    l.Bind("EVP_MD_CTX_new", c.ctx_new) && l.Bind("EVP_MD_CTX_free", c.ctx_free) &&
        l.Bind("EVP_DigestInit_ex", c.init) && l.Bind("EVP_DigestUpdate", c.update) &&
        l.Bind("EVP_DigestFinal_ex", c.final) && l.Bind("EVP_sha1", c.sha1) && l.Bind("EVP_md5", c.md5) &&
        l.Bind("SHA1_Init", c.sha1_init) && l.Bind("SHA1_Update", c.sha1_update) && l.Bind("SHA1_Final", c.sha1_final);
  });
  if (!loaded.error.empty()) {
    std::fprintf(stderr, "crypto library unavailable: %s\n", loaded.error.c_str());
    std::abort();
  }
  return loaded.fn;
}

}  // namespace

Digest::Digest(DigestKind kind) {
  const Crypto& c = Lib();
  auto* ctx = c.ctx_new();
  if (!ctx) std::abort();
  // Picks the algorithm once: any kind other than SHA1 selects MD5.
  c.init(ctx, kind == DigestKind::SHA1 ? c.sha1() : c.md5(), nullptr);
  ctx_ = ctx;
}

Digest::~Digest() { Lib().ctx_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Digest::Update(std::string_view bytes) {
  Lib().update(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

std::string Digest::Final() {
  // EVP_MAX_MD_SIZE fits the largest digest. n reports the actual length, so the returned string
  // is exactly 20 bytes for SHA-1 or 16 for MD5.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  Lib().final(static_cast<EVP_MD_CTX*>(ctx_), out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string SHA1(std::string_view bytes) {
  Digest d(DigestKind::SHA1);
  d.Update(bytes);
  return d.Final();
}

std::string MD5(std::string_view bytes) {
  Digest d(DigestKind::MD5);
  d.Update(bytes);
  return d.Final();
}

std::string HexLower(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High nibble first: byte 0xA7 gives "a" then "7".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

struct Sha1Chain::State {
  SHA_CTX ctx;
};

// The context lives behind a pointer so the header needs no library types. It is initialised in
// place, before any Update.
Sha1Chain::Sha1Chain() : st_(std::make_unique<State>()) { Lib().sha1_init(&st_->ctx); }
Sha1Chain::~Sha1Chain() = default;

void Sha1Chain::Update(std::string_view bytes) { Lib().sha1_update(&st_->ctx, bytes.data(), bytes.size()); }

std::array<uint32_t, 5> Sha1Chain::Words() const {
  const SHA_CTX& c = st_->ctx;
  // The chaining words come straight from the context fields, with no byte-order conversion.
  return {c.h0, c.h1, c.h2, c.h3, c.h4};
}

std::string Sha1Chain::Sum() const {
  // Finishes a copy, so the running context can still take Update calls. Finishing the original
  // would pad it and spoil later updates.
  SHA_CTX copy = st_->ctx;
  unsigned char out[SHA_DIGEST_LENGTH];
  Lib().sha1_final(out, &copy);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

}  // namespace platform
