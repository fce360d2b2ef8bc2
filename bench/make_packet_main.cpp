// Writes a generated report packet to a file, for timing the converter end
// to end:  velm_make_packet PATH [RECORDS]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "packet_generator.h"

namespace {

// True only when fwrite took every byte; a short count, such as on a full disk, makes the caller
// report failure.
bool WriteAll(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

bool WritePacket(std::FILE* file, std::size_t records) {
  velm::bench::PacketGenerator generator;
  std::string block = velm::bench::PacketGenerator::Head();
  for (std::size_t number = 1; number <= records; ++number) {
    generator.AppendRecord(number, block);
    // Flushes each time the buffered text reaches 1 MiB, so memory stays bounded for any record
    // count. The first block carries the head.
    if (block.size() >= (std::size_t{1} << 20)) {
      if (!WriteAll(file, block)) return false;
      block.clear();
    }
  }
  // The tail joins the last partial block, so zero records writes head and tail in one write.
  block += velm::bench::PacketGenerator::Tail();
  return WriteAll(file, block);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: velm_make_packet PATH [RECORDS]\n", stderr);
    return 2;
  }
  char* end = nullptr;
  // Without a second argument the packet has 100000 records. A count with no digits or with
  // trailing characters is refused with status 2.
  const unsigned long long records = argc == 3 ? std::strtoull(argv[2], &end, 10) : 100000;
  if (argc == 3 && (end == argv[2] || *end != '\0')) {
    std::fprintf(stderr, "velm_make_packet: not a record count: %s\n", argv[2]);
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "velm_make_packet: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const bool written = WritePacket(file, static_cast<std::size_t>(records));
  // The file is closed even when writing failed. Buffered data can first fail to reach the file at
  // close.
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "velm_make_packet: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
