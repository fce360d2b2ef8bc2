#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/exception.h"
#include "harvest/adler32_internal.h"
#include "harvest/inflate_internal.h"

namespace velm {
namespace {

// `plain` deflated with the given level, window and strategy (windowBits
// 31 for gzip); `flushAt` ends a block there with a full flush.
std::string Deflate(std::string_view plain, int level = Z_DEFAULT_COMPRESSION, int windowBits = 15,
                    int strategy = Z_DEFAULT_STRATEGY, std::size_t flushAt = std::string_view::npos) {
  z_stream s{};
  if (deflateInit2(&s, level, Z_DEFLATED, windowBits, 8, strategy) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&s, static_cast<uLong>(plain.size())) + 64, '\0');
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const auto feed = [&](std::string_view part, int flush) {
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
    s.avail_in = static_cast<uInt>(part.size());
    return deflate(&s, flush);
  };
  if (flushAt < plain.size()) {
    feed(plain.substr(0, flushAt), Z_FULL_FLUSH);
    plain = plain.substr(flushAt);
  }
  const int rc = feed(plain, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string PacketText(std::size_t rows) {
  std::string text = "<DATAPACKET><ROWDATA>";
  std::mt19937 random(7);
  for (std::size_t row = 0; row < rows; ++row) {
    text += "<ROW NO=\"" + std::to_string(row) +
            "\" TITLE=\"Gr\xF6\xDF"
            "e " +
            std::to_string(random() % 5000) + " \x80\" NOTE=\"" +
            std::string(random() % 40, static_cast<char>('a' + row % 26)) + "\"/>";
  }
  return text + "</ROWDATA></DATAPACKET>";
}

// What the streaming inflater makes of a stream: its bytes, or the
// failure's message.
struct Outcome {
  std::string bytes;
  std::string failure;
};

Outcome Streamed(std::string_view compressed) {
  Outcome outcome;
  try {
    Inflater().Run(compressed, [&](std::string_view part) {
      outcome.bytes += part;
      return true;
    });
  } catch (const Exception& e) {
    outcome.failure = e.Message();
  }
  return outcome;
}

struct Stream {
  std::string name;
  std::string compressed;
  bool intact;  // whole, with the usual header and a matching checksum
};

std::vector<Stream> StreamTable() {
  const std::string text = PacketText(3000);
  const std::string small = "<ROW A=\"J\xFCrgen\"/>";
  std::vector<Stream> table = {
      {"dynamic blocks", Deflate(text), true},
      {"stored blocks", Deflate(text, 0), true},
      {"fixed blocks", Deflate(text, Z_DEFAULT_COMPRESSION, 15, Z_FIXED), true},
      {"a block ended by a full flush", Deflate(text, 1, 15, Z_DEFAULT_STRATEGY, 12345), true},
      {"small text", Deflate(small), true},
      {"empty text", Deflate(""), true},
      {"trailing bytes", Deflate(small) + "garbage", true},
      {"two streams", Deflate(small) + Deflate(text), true},
      {"window of 512 bytes", Deflate(text, 9, 9), false},
      {"window of 16 KiB", Deflate(text, 9, 14), false},
      {"gzip", Deflate(small, Z_DEFAULT_COMPRESSION, 31), false},
      {"not compressed", small, false},
  };
  std::string badChecksum = Deflate(text);
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);
  table.push_back({"checksum mismatch", badChecksum, false});
  std::string badBlock = Deflate(small);
  badBlock[2] = '\xFF';  // block type 3 does not exist
  table.push_back({"corrupt block", badBlock, false});
  std::string badHeader = Deflate(small);
  badHeader[1] = static_cast<char>(badHeader[1] ^ 1);
  table.push_back({"header check fails", badHeader, false});
  std::string corruptMiddle = Deflate(text);
  for (std::size_t i = corruptMiddle.size() / 2; i < corruptMiddle.size() / 2 + 8; ++i)
    corruptMiddle[i] ^= 0x5A;
  table.push_back({"corrupt data in the middle", corruptMiddle, false});

  // Cut short at many points, down to the header and the trailer's bytes.
  const std::string whole = Deflate(text);
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}}) {
    table.push_back({"cut " + std::to_string(cut) + " bytes before the end",
                     whole.substr(0, whole.size() - cut), cut == 0});
  }
  for (std::size_t length = 1; length < whole.size(); length += whole.size() / 37) {
    table.push_back({"first " + std::to_string(length) + " bytes", whole.substr(0, length), false});
  }
  return table;
}

// The whole-stream path gives what the streaming inflater gives, or leaves
// the stream to it; it takes every intact stream.
TEST(InflateIntact, AgreesWithTheStreamingInflater) {
  std::string storage;
  for (const Stream& stream : StreamTable()) {
    SCOPED_TRACE(stream.name);
    const Outcome streamed = Streamed(stream.compressed);
    const std::optional<std::string_view> fast =
        InflateIntact(stream.compressed, std::size_t{1} << 24, storage);
    EXPECT_EQ(fast.has_value(), stream.intact);
    if (fast) {
      EXPECT_EQ(streamed.failure, "");
      EXPECT_EQ(*fast, streamed.bytes);
    }
  }
}

// Output beyond the limit leaves the stream to the streaming inflater,
// whatever room earlier streams left; room grows as a stream needs it.
TEST(InflateIntact, LimitAndReusedRoom) {
  const std::string text = PacketText(2000) + std::string(std::size_t{1} << 20, 'z');
  const std::string compressed = Deflate(text, 9);
  ASSERT_GT(text.size() / compressed.size(), 12u);  // more than the first room
  std::string storage;
  EXPECT_EQ(InflateIntact(compressed, text.size() - 1, storage), std::nullopt);
  EXPECT_EQ(InflateIntact(compressed, text.size() + 1, storage), text);
  EXPECT_EQ(InflateIntact(Deflate("<ROW/>"), 1 << 20, storage), "<ROW/>");
  EXPECT_EQ(InflateIntact(compressed, text.size() / 2, storage), std::nullopt);
  EXPECT_EQ(InflateIntact(compressed, 0, storage), std::nullopt);
}

TEST(Adler32, MatchesZlibAcrossRunsAndBlocks) {
  std::mt19937 random(3);
  std::string bytes(200'000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  const std::string highest(100'000, '\xFF');  // the largest sums
  for (const std::string_view source : {std::string_view(bytes), std::string_view(highest)}) {
    for (std::size_t length : {0, 1, 15, 16, 17, 5551, 5552, 5553, 5552 * 3 + 7, 100'000}) {
      const std::string_view part = source.substr(0, length);
      const auto expected = static_cast<std::uint32_t>(
          adler32(1, reinterpret_cast<const Bytef*>(part.data()), static_cast<uInt>(part.size())));
      EXPECT_EQ(Adler32(part), expected) << length;
      // Continued from the checksum of a first part.
      EXPECT_EQ(Adler32(part.substr(length / 3), Adler32(part.substr(0, length / 3))), expected) << length;
    }
  }
}

}  // namespace
}  // namespace velm
