/*
 * Checks the text helpers: mapping single Windows-1252 bytes to Unicode code points and back,
 * whole-string conversion between Windows-1252 and UTF-8, UTF-8 decoding and encoding, UTF-16 unit
 * counts and case-insensitive comparison. The single-byte mapping is the reference for the rest:
 * the string and block converters are compared against a loop over Cp1252ToUnicode and AppendUtf8,
 * at many lengths and high-byte positions, so any word- or block-wise path must agree with it. The
 * append variants must keep what the output string already holds.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velm {
namespace {

// The block 0x80..0x9F, where Windows-1252 differs from Latin-1.
constexpr char32_t kHighControlBlock[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

TEST(Cp1252, DecodesTheBlockThatDiffersFromLatin1) {
  for (int byte = 0x80; byte <= 0x9F; ++byte) {
    // Subtracting 0x80 maps bytes 0x80..0x9F onto indices 0..31 of the table.
    EXPECT_EQ(Cp1252ToUnicode(static_cast<unsigned char>(byte)), kHighControlBlock[byte - 0x80])
        << "byte 0x" << std::hex << byte;
  }
}

TEST(Cp1252, OtherBytesAreTheirOwnCodePoint) {
  // Bytes outside 0x80..0x9F, from NUL and controls through DEL to the upper Latin-1 range, must
  // map to the code point of equal value.
  for (int byte : {0x00, 0x09, 0x41, 0x7F, 0xA0, 0xC4, 0xDF, 0xE4, 0xFC, 0xFF}) {
    EXPECT_EQ(Cp1252ToUnicode(static_cast<unsigned char>(byte)), static_cast<char32_t>(byte));
  }
}

TEST(Cp1252, EveryByteRoundTrips) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<unsigned char>(byte);
    // All 256 bytes must round trip, including the ones in 0x80..0x9F whose table entry equals the
    // byte itself.
    EXPECT_EQ(UnicodeToCp1252(Cp1252ToUnicode(b)), b) << "byte " << byte;
  }
}

// Texts converted a word at a time must come out as byte by byte, whatever
// their length and wherever a high byte stands.
TEST(Cp1252, TextConversionMatchesBytewiseConversionAtEveryLengthAndPosition) {
  // Lengths 0 to 26 cover empty text, text shorter than a word and several words plus a tail; high
  // == length is the run with no high byte.
  for (std::size_t length = 0; length <= 26; ++length) {
    for (std::size_t high = 0; high <= length; ++high) {
      std::string ansi(length, 'x');
      if (high < length) ansi[high] = '\x80';  // the euro sign
      std::string expected;
      for (const char c : ansi) AppendUtf8(Cp1252ToUnicode(static_cast<unsigned char>(c)), expected);
      EXPECT_EQ(Cp1252ToUtf8(ansi), expected) << "length " << length << ", high byte at " << high;
      // Converting back must restore the original bytes exactly.
      EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(ansi)), ansi);
    }
  }
}

// Blocks of sixteen are measured and written whole: blocks with several high
// bytes of each length (two bytes, three, an undefined byte that keeps its
// value), every byte value, and text appended behind what `out` holds.
TEST(Cp1252, BlocksWithSeveralHighBytesConvertAsByteByByte) {
  const auto bytewise = [](std::string_view ansi) {
    std::string utf8;
    for (const char c : ansi) AppendUtf8(Cp1252ToUnicode(static_cast<unsigned char>(c)), utf8);
    return utf8;
  };
  std::vector<std::string> texts;
  for (const char* pair : {"\xE4\xFC", "\x80\x99", "\x81\x9D", "\xE4\x80"}) {
    for (std::size_t length = 30; length <= 50; length += 4) {
      for (std::size_t at = 0; at + 1 < length; at += 3) {
        std::string ansi(length, 'y');
        ansi[at] = pair[0];
        // The second byte moves from the end at half the speed the first moves from the start, so
        // the two land in the same or different blocks as at grows; length 30, at 6 puts them at 6
        // and 30 - 1 - 3 = 26.
        ansi[length - 1 - at / 2] = pair[1];
        texts.push_back(ansi);
      }
    }
  }
  std::string everyByte;
  for (int round = 0; round < 3; ++round) {
    // Multiplying by the odd number 7 is a one-to-one map modulo 256, so each round holds every
    // byte value once, in scattered order and shifted by the round.
    for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>((byte * 7 + round) & 0xFF);
  }
  texts.push_back(everyByte);
  texts.push_back(std::string(40, '\xFF'));
  for (const std::string& ansi : texts) {
    const std::string expected = bytewise(ansi);
    // The measured length must equal the size actually written, or a caller sizing its buffer from
    // it would fall short or overshoot.
    EXPECT_EQ(Cp1252AsUtf8Length(ansi), expected.size());
    // The "kept" prefix proves the converter appends instead of replacing.
    std::string out = "kept";
    AppendCp1252AsUtf8(ansi, out);
    EXPECT_EQ(out, "kept" + expected);
  }
}

TEST(Cp1252, CharactersTheCodePageLacksBecomeQuestionMarks) {
  EXPECT_EQ(UnicodeToCp1252(0x0100), '?');   // A with macron
  EXPECT_EQ(UnicodeToCp1252(0x4E2D), '?');
  EXPECT_EQ(UnicodeToCp1252(0x20AD), '?');
  EXPECT_EQ(UnicodeToCp1252(0xFFFD), '?');
  // A three-byte UTF-8 character becomes a single '?', not one per byte.
  EXPECT_EQ(Utf8ToCp1252("a\xE4\xB8\xAD" "b"), "a?b");
}

TEST(Cp1252, StringConversionsBothWays) {
  EXPECT_EQ(Cp1252ToUtf8("Gr\xFC\xDF" "e \x80\x99"), "Grüße €™");
  EXPECT_EQ(Utf8ToCp1252("Grüße €™"), "Gr\xFC\xDF" "e \x80\x99");
  // Built with an explicit length, so the embedded NUL is part of the text and must pass through.
  EXPECT_EQ(Cp1252ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(Cp1252ToUtf8(""), "");
  EXPECT_EQ(Utf8ToCp1252(""), "");

  std::string out = "x";
  AppendCp1252AsUtf8("\xE4", out);
  EXPECT_EQ(out, "xä");
}

TEST(Utf8, DecodeReportsCodePointAndLength) {
  const struct { const char* text; char32_t code; std::size_t length; } cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA4", 0xE4, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
  };
  for (const auto& c : cases) {
    std::size_t length = 0;
    EXPECT_EQ(DecodeUtf8(c.text, std::char_traits<char>::length(c.text), length), c.code);
    EXPECT_EQ(length, c.length);
  }
}

TEST(Utf8, MalformedSequencesGiveReplacementAndProgress) {
  const std::string cases[] = {"\xFF", "\x80", "\xC3", "\xE2\x82", "\xC3(", "\xE2(\xAC"};
  for (const std::string& text : cases) {
    std::size_t length = 0;
    // A malformed sequence gives U+FFFD with a length of at least one and within the text, so a
    // decoding loop always moves forward and never reads past the end.
    EXPECT_EQ(DecodeUtf8(text.data(), text.size(), length), 0xFFFDu);
    EXPECT_GE(length, 1u);
    EXPECT_LE(length, text.size());
  }
  // A sequence cut short by the available length is malformed too.
  std::size_t length = 0;
  // Passing 2 as the available length cuts the three-byte euro sign short.
  EXPECT_EQ(DecodeUtf8("\xE2\x82\xAC", 2, length), 0xFFFDu);
  EXPECT_LE(length, 2u);
}

TEST(Utf8, AppendAndDecodeRoundTrip) {
  // The values sit on each side of every UTF-8 length boundary, 0x7F/0x80, 0x7FF/0x800 and
  // 0xFFFF/0x10000, plus the top code point 0x10FFFF.
  for (char32_t code : {U'A', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                        char32_t{0x20AC}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string text;
    AppendUtf8(code, text);
    std::size_t length = 0;
    EXPECT_EQ(DecodeUtf8(text.data(), text.size(), length), code);
    EXPECT_EQ(length, text.size());
  }
}

TEST(Utf8, LengthInUtf16Units) {
  EXPECT_EQ(Utf16Length(""), 0u);
  EXPECT_EQ(Utf16Length("abc"), 3u);
  EXPECT_EQ(Utf16Length("äö€"), 3u);
  EXPECT_EQ(Utf16Length("a\xF0\x9F\x98\x80"), 3u);  // a surrogate pair counts twice
}

TEST(CaseFolding, FieldNameLettersOfSeveralScripts) {
  EXPECT_TRUE(EqualsIgnoreCase("LOOKUP_VALUE", "lookup_value"));
  EXPECT_TRUE(EqualsIgnoreCase("ÄNDERUNG_ÖL_Ü", "änderung_öl_ü"));
  EXPECT_TRUE(EqualsIgnoreCase("ΑΒΓΔ", "αβγδ"));
  EXPECT_TRUE(EqualsIgnoreCase("ДОМ", "дом"));
  EXPECT_FALSE(EqualsIgnoreCase("NAME", "NAME_1"));
  EXPECT_FALSE(EqualsIgnoreCase("A", "B"));
  EXPECT_EQ(FoldCase(U'Q'), U'q');
  EXPECT_EQ(FoldCase(U'q'), U'q');
  // Folding maps capitals to small letters, so 0xC4 becomes 0xE4 and a small letter stays as it
  // is.
  EXPECT_EQ(FoldCase(0xC4), 0xE4u);
}

TEST(CaseFolding, CompareOrdersWithoutRegardToCase) {
  EXPECT_EQ(CompareIgnoreCase("abc", "ABC"), 0);
  EXPECT_LT(CompareIgnoreCase("abc", "ABD"), 0);
  EXPECT_GT(CompareIgnoreCase("ABD", "abc"), 0);
  // A shorter text that matches the start of a longer one orders first.
  EXPECT_LT(CompareIgnoreCase("ab", "ABC"), 0);
}

TEST(CaseFolding, AsciiOnlyVariantLeavesOtherLettersAlone) {
  EXPECT_TRUE(EqualsIgnoreAsciiCase("Encoding", "ENCODING"));
  // Only A to Z are folded here, so the two umlauts stay unequal.
  EXPECT_FALSE(EqualsIgnoreAsciiCase("ä", "Ä"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("abc", "abcd"));
}

}  // namespace
}  // namespace velm
