// Builds large, realistic report packets for benchmarks and end-to-end
// timing: about 20 attribute fields of mixed kinds, titles, names and
// descriptions with escaped characters and non-ASCII text. The same record
// count and seed always give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velm::bench {

inline constexpr std::uint64_t kDefaultSeed = 0x5EEDC0FFEEULL;
// Sentences of a description: from one up to this many.
inline constexpr std::size_t kDefaultDescriptionSentences = 8;

class PacketGenerator {
 public:
  explicit PacketGenerator(std::uint64_t seed = kDefaultSeed,
                           std::size_t descriptionSentences = kDefaultDescriptionSentences)
      : state_(seed), descriptionSentences_(descriptionSentences) {}

  // XML declaration, field descriptions and the opening ROWDATA tag.
  static std::string Head();
  // Appends one ROW element; record numbers start at 1.
  void AppendRecord(std::size_t number, std::string& out);
  static std::string Tail();

 private:
  std::uint64_t state_;
  std::size_t descriptionSentences_;

  std::uint64_t NextRandom();
  std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(NextRandom() % bound); }
  template <std::size_t N>
  const char* Pick(const char* const (&choices)[N]) { return choices[Below(N)]; }

  void AppendTitle(std::string& out);
  void AppendPerson(std::string& out);
  void AppendDescription(std::string& out);
  void AppendWideNotes(std::string& out);
  void AppendDate(std::string& out);
  void AppendTime(std::string& out);
};

// A whole packet of `records` records, UTF-8 without byte order mark.
std::string GeneratePacket(std::size_t records = 100000, std::uint64_t seed = kDefaultSeed,
                           std::size_t descriptionSentences = kDefaultDescriptionSentences);

}  // namespace velm::bench
