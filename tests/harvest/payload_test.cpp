/*
 * Tests DecodePayload, which turns Base64 text carrying a zlib stream of Windows-1252 packet text
 * into UTF-8 text. Payloads are built here by Deflate followed by Wrap, or by EncodePayload for
 * the line-wrapped form. The cases cover how the Base64 is laid out, the code page, long and
 * truncated streams, bytes after the stream's end, corrupt streams and the limit on the text's
 * size. Failures are compared through FailureLine as class name plus message, so a change in a
 * zlib message or in an exception class breaks these tests.
 */
#include "harvest/payload.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>
#include <string>

#include "base/base64.h"
#include "base/text.h"
#include "harvest/test_files.h"
#include "support/fake_report_service.h"

namespace velm {
namespace {

using testing::EncodePayload;
using testing::FailureLine;

TByteDynArray Bytes(std::string_view text) { return TByteDynArray(text.begin(), text.end()); }

// `plain` deflated into a stream of the given wrapping: 15 zlib, 31 gzip.
std::string Deflate(std::string_view plain, int windowBits = 15, std::string_view dictionary = {}) {
  z_stream s{};
  if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  if (!dictionary.empty()) {
    // A preset dictionary marks the stream's header, so inflating it without the dictionary stops
    // with zlib's "need dictionary".
    deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
  }
  // deflateBound is an upper bound for compressing the whole input in one call, so a single
  // Z_FINISH needs no further output rounds; the string is then cut to total_out.
  std::string out(deflateBound(&s, static_cast<uLong>(plain.size())), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  s.avail_in = static_cast<uInt>(plain.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  // deflateEnd runs before the check so that the stream's state is released on failure as well.
  const int rc = deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

TByteDynArray Wrap(std::string_view compressed) { return Bytes(Base64Encode(compressed)); }

// Packet text long enough to fill several inflate rounds, with characters
// outside ASCII spread across it.
std::string LongPacketText() {
  std::string text = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><ROWDATA>";
  for (int row = 0; row < 4000; ++row) {
    text += "<ROW NO=\"" + std::to_string(row) + "\" TITLE=\"Größe € " + std::to_string(row * 7919 % 1000) +
            " Übersicht\"/>";
  }
  return text + "</ROWDATA></DATAPACKET>";
}

const std::string kPacket = "<DATAPACKET Version=\"2.0\"><ROWDATA><ROW A=\"Jürgen\"/></ROWDATA></DATAPACKET>";

TEST(DecodePayload, EmptyInputGivesEmptyText) {
  EXPECT_EQ(DecodePayload({}), "");
  // Line breaks, blanks and a padding sign carry no Base64 data, so nothing is inflated and the
  // result is empty rather than an error.
  EXPECT_EQ(DecodePayload(Bytes("\r\n = \r\n")), "");
  EXPECT_EQ(DecodePayload(Wrap(Deflate(""))), "");
}

TEST(DecodePayload, Base64LayoutDoesNotMatter) {
  const std::string compressed = Deflate(Utf8ToCp1252(kPacket));
  const std::string clean = Base64Encode(compressed);
  ASSERT_EQ(clean.back(), '=');  // so that dropping the padding is a real case

  std::string spaced;
  for (const char c : clean) (spaced += c) += (spaced.size() % 7 == 0 ? " \t" : "");
  std::string withMidPadding = clean;
  // Padding signs placed inside the text, at 8 and then at 20 of the grown string, must be skipped
  // rather than end the decoding.
  withMidPadding.insert(8, "==").insert(20, "=");
  std::string unpadded = clean;
  while (unpadded.back() == '=') unpadded.pop_back();

  const struct { const char* name; TByteDynArray payload; } cases[] = {
      {"lines of 76 with CR LF", EncodePayload(kPacket)},
      {"one line", Bytes(clean)},
      {"blanks and tabs", Bytes(spaced)},
      {"padding in the middle", Bytes(withMidPadding)},
      {"no padding", Bytes(unpadded)},
      {"bytes above 127", Bytes("\xFF" + clean + "\x80\x90")},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodePayload(c.payload), kPacket) << c.name;
}

TEST(DecodePayload, ReadsWindows1252) {
  EXPECT_EQ(DecodePayload(Wrap(Deflate("\xE4"))), "ä");
  EXPECT_EQ(DecodePayload(Wrap(Deflate("a\x80z\x9F\xFF"))), "a€zŸÿ");
}

TEST(DecodePayload, LongTextComesOutWhole) {
  const std::string text = LongPacketText();
  // More than 200,000 bytes of text ensures the output outgrows any single inflate round.
  ASSERT_GT(text.size(), 200'000u);
  EXPECT_EQ(DecodePayload(EncodePayload(text)), text);
}

TEST(DecodePayload, IgnoresBytesAfterTheStream) {
  const std::string compressed = Deflate(Utf8ToCp1252(kPacket));
  EXPECT_EQ(DecodePayload(Wrap(compressed + "trailing garbage \x01\x02")), kPacket);
  // Decoding stops at the first stream's end, so a second full copy adds nothing.
  EXPECT_EQ(DecodePayload(Wrap(compressed + compressed)), kPacket);
}

TEST(DecodePayload, StreamCutShortYieldsWhatWasInflated) {
  const std::string text = LongPacketText();
  const std::string compressed = Deflate(Utf8ToCp1252(text));

  // Without its checksum the stream is still read to its last byte.
  EXPECT_EQ(DecodePayload(Wrap(compressed.substr(0, compressed.size() - 4))), text);

  // Half a stream must still yield a true prefix of the text; over 1000 bytes shows that inflated
  // data is kept and not discarded.
  const std::string half = DecodePayload(Wrap(compressed.substr(0, compressed.size() / 2)));
  EXPECT_GT(half.size(), 1000u);
  EXPECT_LT(half.size(), text.size());
  EXPECT_EQ(half, text.substr(0, half.size()));

  // One or two bytes hold at most the zlib header, so no data comes out and no error is raised.
  EXPECT_EQ(DecodePayload(Wrap(compressed.substr(0, 2))), "");
  EXPECT_EQ(DecodePayload(Wrap(compressed.substr(0, 1))), "");
}

TEST(DecodePayload, CorruptStreamsRaiseZlibMessages) {
  const std::string plain = Utf8ToCp1252(kPacket);
  std::string badChecksum = Deflate(plain);
  // Flipping the lowest bit of the last byte spoils the Adler-32 checksum that ends the stream.
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);
  std::string badBlock = Deflate(plain);
  badBlock[2] = '\xFF';  // block type 3 does not exist

  const struct { const char* name; std::string compressed; const char* line; } cases[] = {
      {"gzip", Deflate(plain, 31), "EZDecompressionError: data error"},
      {"not compressed", plain, "EZDecompressionError: data error"},
      {"corrupt block", badBlock, "EZDecompressionError: data error"},
      {"checksum mismatch", badChecksum, "EZDecompressionError: data error"},
      {"preset dictionary", Deflate(plain, 15, "<ROW"), "EZDecompressionError: need dictionary"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureLine([&] { DecodePayload(Wrap(c.compressed)); }), c.line) << c.name;
  }
  // The failure is also caught as an EZLibError, which is the base that callers can catch.
  EXPECT_THROW(DecodePayload(Wrap(plain)), EZLibError);
}

// A small stream that inflates far beyond the limit (a zlib bomb) stops
// at the limit instead of taking all memory; the limit counts the UTF-8
// text, so bytes that grow in UTF-8 (the euro sign) reach it sooner.
TEST(DecodePayload, TextBeyondTheLimitIsRefusedAsTooLarge) {
  // With a 1 MiB limit, a byte of 0x80 becomes the three-byte euro sign, so 349,526 such bytes
  // give 1,048,578 bytes of text, two over the limit.
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  const std::string bomb = Deflate(std::string(64 * kLimit, '\0'));
  ASSERT_LT(bomb.size(), kLimit / 8);
  const struct {
    const char* name;
    std::string compressed;
    bool refused;
  } cases[] = {
      {"bomb", bomb, true},
      {"exactly the limit", Deflate(std::string(kLimit, 'a')), false},
      {"one byte over", Deflate(std::string(kLimit + 1, 'a')), true},
      {"euro signs: a third of the limit in bytes, over it in text",
       Deflate(std::string(kLimit / 3 + 1, '\x80')), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused) {
      EXPECT_EQ(FailureLine([&] { DecodePayload(Wrap(c.compressed), kLimit); }),
                "EZDecompressionError: payload too large: its packet text exceeds 1 MiB");
    } else {
      EXPECT_EQ(DecodePayload(Wrap(c.compressed), kLimit).size(), kLimit);
    }
  }
  // Without an explicit limit, DecodePayload uses kMaxPacketTextBytes, which is pinned at 256 MiB
  // here.
  EXPECT_EQ(kMaxPacketTextBytes, std::size_t{256} << 20);
}

}  // namespace
}  // namespace velm
