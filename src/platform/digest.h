// Message digests (SHA-1, MD5) from the system's crypto library, loaded
// when first used.
//
//   platform::Digest d(platform::DigestKind::SHA1);
//   d.Update(part1); d.Update(part2);
//   std::string raw = d.Final();            // 20 bytes
//   std::string hex = platform::HexLower(raw);
//
// Sha1Chain also exposes SHA-1's chaining words between updates without
// finishing the hash (the slice-upload protocol sends them).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class DigestKind { SHA1, MD5 };

// One running digest. If the crypto library cannot be loaded the process
// cannot compute digests at all; that aborts (no caller can go on safely).
class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void Update(std::string_view bytes);
  // The raw digest (20 bytes for SHA-1, 16 for MD5); the object is spent.
  std::string Final();

 private:
  void* ctx_ = nullptr;
};

// Raw digest of `bytes` in one call.
std::string SHA1(std::string_view bytes);
std::string MD5(std::string_view bytes);

// Lower-case hexadecimal, two digits a byte.
std::string HexLower(std::string_view bytes);

// SHA-1 whose chaining words can be read as they stand.
class Sha1Chain {
 public:
  Sha1Chain();
  ~Sha1Chain();
  Sha1Chain(const Sha1Chain&) = delete;
  Sha1Chain& operator=(const Sha1Chain&) = delete;

  void Update(std::string_view bytes);
  // h0..h4 after the whole 64-byte blocks hashed so far (bytes waiting for
  // a full block are not in them).
  std::array<uint32_t, 5> Words() const;
  // The ordinary digest of everything written so far; the state goes on.
  std::string Sum() const;

 private:
  struct State;
  std::unique_ptr<State> st_;
};

}  // namespace platform
