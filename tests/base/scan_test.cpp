#include <gtest/gtest.h>

#include <string>

#include "base/char_class.h"
#include "base/number_text.h"
#include "base/text.h"
#include "base/word_scan.h"

namespace velm {
namespace {

TEST(CharClassTest, WhiteSpaceClassesDifferWhereTheFormatsDo) {
  struct Case {
    char c;
    bool cSpace, xmlSpace, httpSpace, controlSpace, nameStop;
  };
  const Case cases[] = {
      {' ', true, true, true, true, true},     {'\t', true, true, true, true, true},
      {'\n', true, true, false, true, true},   {'\r', true, true, false, true, true},
      {'\v', true, false, false, true, true},  {'\f', true, false, false, true, true},
      {'\x01', false, false, false, true, true}, {'\0', false, false, false, false, true},
      {'>', false, false, false, false, true}, {'/', false, false, false, false, true},
      {'a', false, false, false, false, false}, {'\xA0', false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(IsCharClass(c.c, kCharCSpace), c.cSpace);
    EXPECT_EQ(IsCharClass(c.c, kCharXmlSpace), c.xmlSpace);
    EXPECT_EQ(IsCharClass(c.c, kCharHttpSpace), c.httpSpace);
    EXPECT_EQ(IsCharClass(c.c, kCharControlSpace), c.controlSpace);
    EXPECT_EQ(IsCharClass(c.c, kCharNameStop), c.nameStop);
  }
}

TEST(CharClassTest, LettersDigitsAndBase64Alphabet) {
  int base64 = 0;
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    EXPECT_EQ(IsDigit(ch), c >= '0' && c <= '9') << c;
    EXPECT_EQ(IsAsciiLetter(ch), (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << c;
    base64 += IsCharClass(ch, kCharBase64) ? 1 : 0;
  }
  EXPECT_EQ(base64, 64);
  EXPECT_TRUE(IsCharClass('+', kCharBase64));
  EXPECT_FALSE(IsCharClass('=', kCharBase64));
}

// A stop byte at every position of texts longer than one word, so both the
// word loop and the byte loop have to find it.
TEST(WordScanTest, RunsEndAtTheFirstStopByteWhereverItStands) {
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string plain(length, 'x');
    EXPECT_EQ(AsciiRun(plain), length);
    EXPECT_TRUE(IsAscii(plain));
    for (std::size_t at = 0; at < length; ++at) {
      std::string text = plain;
      text[at] = '\xC3';
      EXPECT_EQ(AsciiRun(text), at) << length << " " << at;
      text[at] = '&';
      const auto ampersandRun = RunLength(
          text, [](std::uint64_t word) { return WordHasByte(word, '&'); },
          [](char c) { return c == '&'; });
      EXPECT_EQ(ampersandRun, at) << length << " " << at;
    }
  }
}

// Every kind of stop (a given byte, a byte below the limit, a high byte) at
// every position of texts from empty to past two SSE2 blocks, behind bytes
// that only just miss each kind, with a second stop behind the first; a
// text without a stop runs to its end whatever lies behind it.
TEST(WordScanTest, StopRunLengthFindsTheFirstStopOfEveryKind) {
  constexpr StopBytes kStops{.bytes = {',', '"'}, .count = 2, .below = 0x20, .high = true};
  const auto run = [](std::string_view text) { return StopRunLength<kStops>(text); };
  // Neighbours of the stops: '+', '-', '!', '#', ' ', 0x7F.
  const std::string plain = "a+-!# \x7F";
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += plain[i % plain.size()];
    EXPECT_EQ(run(text), length);
    // Stop bytes just behind the text's end are not part of it.
    const std::string padded = text + ",\x01";
    EXPECT_EQ(run(std::string_view(padded).substr(0, length)), length);
    for (std::size_t at = 0; at < length; ++at) {
      for (const char stop : {',', '"', '\x1F', '\0', '\x80', '\xFF'}) {
        std::string stopped = text;
        stopped[at] = stop;
        if (at + 1 < length) stopped[at + 1] = '"';
        EXPECT_EQ(run(stopped), at) << length << " " << at << " " << static_cast<int>(stop);
      }
    }
  }
  EXPECT_EQ(AsciiRun("abc\xC3\xA4"), 3u);
}

TEST(Utf16UnitsTest, PrefixOfUnitsNeverSplitsACharacter) {
  const std::string text = "a\xC3\xA4\xF0\x9F\x98\x80" "b";  // a ä 😀 b: 1+1+2+1 units
  EXPECT_EQ(Utf16Length(text), 5u);
  struct Case {
    std::size_t units;
    SplitPair atLimit;
    std::size_t bytes;
  };
  const Case cases[] = {
      {0, SplitPair::kTakeWhole, 0}, {1, SplitPair::kTakeWhole, 1}, {2, SplitPair::kTakeWhole, 3},
      {3, SplitPair::kTakeWhole, 7}, {3, SplitPair::kLeaveOut, 3},  {4, SplitPair::kLeaveOut, 7},
      {5, SplitPair::kLeaveOut, 8},  {99, SplitPair::kTakeWhole, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8PrefixOfUnits(text, c.units, c.atLimit), c.bytes) << c.units;
  }
  // Stray continuation bytes stay with the malformed sequence before them.
  EXPECT_EQ(Utf8PrefixOfUnits("\xC3\xA4\xA4\xA4z", 1, SplitPair::kTakeWhole), 4u);
  // A sequence cut off by the end of the text takes what is there.
  EXPECT_EQ(Utf8PrefixOfUnits("a\xF0\x9F", 3, SplitPair::kTakeWhole), 3u);
}

TEST(NumberTextTest, DecimalAndZeroPadded) {
  std::string out;
  AppendDecimal(out, std::int64_t{-9223372036854775807 - 1});
  out += ' ';
  AppendDecimal(out, std::uint64_t{18446744073709551615u});
  out += ' ';
  AppendZeroPadded(out, 7, 3);
  out += ' ';
  AppendZeroPadded(out, 12345, 2);
  out += ' ';
  AppendZeroPadded(out, 0, 0);
  EXPECT_EQ(out, "-9223372036854775808 18446744073709551615 007 12345 0");
}

}  // namespace
}  // namespace velm
