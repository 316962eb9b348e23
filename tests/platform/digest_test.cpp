/*
 * Checks SHA-1 and MD5 against fixed expected outputs, and that Sha1Chain's five state words
 * change only after a full 64-byte block while Sum leaves the state open to more input.
 */
#include "platform/digest.h"

#include <gtest/gtest.h>

using platform::HexLower;

TEST(Digest, KnownVectors) {
  EXPECT_EQ(HexLower(platform::SHA1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(HexLower(platform::SHA1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(HexLower(platform::MD5("abc")), "900150983cd24fb0d6963f7d28e17f72");
  platform::Digest d(platform::DigestKind::MD5);
  d.Update("a");
  // Input split across two Update calls must give the same digest as one Update of "abc".
  d.Update("bc");
  EXPECT_EQ(HexLower(d.Final()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Digest, Sha1ChainWordsBetweenBlocks) {
  platform::Sha1Chain c;
  // Initial words while no block is complete.
  c.Update("abc");
  EXPECT_EQ(c.Words(), (std::array<uint32_t, 5>{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0}));
  EXPECT_EQ(HexLower(c.Sum()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Summing does not end the state.
  platform::Sha1Chain a;
  a.Update(std::string(64, 'a'));
  EXPECT_EQ(a.Words(), (std::array<uint32_t, 5>{0xda4968eb, 0x2e377c1f, 0x884e8f52, 0x83524beb, 0xe74ebdbd}));
  (void)a.Sum();
  // This block continues from the first, so the sum covers 128 bytes of 'a'.
  a.Update(std::string(64, 'a'));
  EXPECT_EQ(HexLower(a.Sum()), "ad5b3fdbcb526778c2839d2f151ea753995e26a0");
}
