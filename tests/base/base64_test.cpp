#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace velm {
namespace {

// Bytes 0..255 repeated, so every bit pattern crosses group borders.
std::string AllByteValues(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i % 256);
  return bytes;
}

TEST(Base64Encode, KnownVectors) {
  const struct { const char* plain; const char* encoded; } cases[] = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded) << c.plain;
    EXPECT_EQ(Base64Decode(c.encoded), c.plain) << c.encoded;
  }
}

TEST(Base64Encode, RoundTripsEveryByteValue) {
  const std::string bytes = AllByteValues(1000);
  const std::string encoded = Base64Encode(bytes);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(Base64Decode(encoded), bytes);
}

TEST(Base64Decode, SkipsEveryByteOutsideTheAlphabet) {
  EXPECT_EQ(Base64Decode("TWFu"), "Man");
  EXPECT_EQ(Base64Decode(" T W\r\nF\tu "), "Man");
  EXPECT_EQ(Base64Decode("T\x80W\xFF" "F*u-"), "Man");
  EXPECT_EQ(Base64Decode(""), "");
  EXPECT_EQ(Base64Decode("\r\n= \x90"), "");
}

TEST(Base64Decode, PaddingAnywhereIsSkippedAndBitsRunOn) {
  // "TQ==" followed by "TWFu": the values T Q T W F u form one stream.
  EXPECT_EQ(Base64Decode("TQ==TWFu"), std::string("\x4D\x04\xD6\x16", 4));
  EXPECT_EQ(Base64Decode("TQ==TWFu"), Base64Decode("TQTWFu"));
  EXPECT_EQ(Base64Decode("=T=W=F=u="), "Man");
}

TEST(Base64Decode, TrailingRemainders) {
  EXPECT_EQ(Base64Decode("TQ"), "M");     // two values: one byte
  EXPECT_EQ(Base64Decode("TWE"), "Ma");   // three values: two bytes
  EXPECT_EQ(Base64Decode("TWFuT"), "Man");  // one value: nothing
  EXPECT_EQ(Base64Decode("T"), "");
  // Leftover low bits of a remainder are ignored whatever they hold.
  EXPECT_EQ(Base64Decode("TR"), "M");
  EXPECT_EQ(Base64Decode("TWF"), "Ma");
  EXPECT_EQ(Base64Decode("TWH"), "Ma");
}

TEST(Base64Decode, AppendKeepsWhatIsThere) {
  std::string out = "pre";
  Base64DecodeAppend("TWFu", out);
  Base64DecodeAppend("TQ", out);
  EXPECT_EQ(out, "preManM");
}

TEST(Base64Decode, ResultDoesNotDependOnWhereLongInputIsBroken) {
  const std::string bytes = AllByteValues(5000);
  const std::string plain = Base64Encode(bytes);

  // Line breaks every 76 characters, as mail-style writers put them.
  std::string wrapped;
  for (std::size_t i = 0; i < plain.size(); i += 76) wrapped += plain.substr(i, 76) + "\r\n";
  EXPECT_EQ(Base64Decode(wrapped), bytes);

  // Odd amounts of filler shift every group across any internal block border.
  for (std::size_t lead : {1u, 2u, 3u, 1021u, 1022u, 1023u, 1024u, 1025u}) {
    std::string shifted(lead, ' ');
    for (std::size_t i = 0; i < plain.size(); ++i) {
      shifted += plain[i];
      if (i % 7 == 3) shifted += "=\n";
    }
    EXPECT_EQ(Base64Decode(shifted), bytes) << "lead " << lead;
  }
}

// Long clean text is decoded sixteen bytes at a time; a byte outside the
// alphabet in any place of such a block must still be skipped alone.
TEST(Base64Decode, EveryOtherByteIsSkippedWhereverItStandsInLongText) {
  const std::string bytes = AllByteValues(96);
  const std::string plain = Base64Encode(bytes);
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    if (Base64Value(c) != kBase64NoValue) continue;
    for (std::size_t at = 0; at <= 40; ++at) {
      std::string text = plain;
      text.insert(at, 1, c);
      ASSERT_EQ(Base64Decode(text), bytes) << "byte " << value << " at " << at;
    }
  }
}

}  // namespace
}  // namespace velm
