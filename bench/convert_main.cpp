// Converts a packet file through the library's streaming writers, for timing
// them end to end apart from the command line:
//   velm_convert csv|json|sqlite PATH [DB]
#include <cstdio>
#include <cstring>
#include <string>

#include "app/output_sink.h"
#include "app/packet_convert.h"
#include "app/packet_input.h"
#include "app/sqlite_output.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fputs("usage: velm_convert csv|json|sqlite PATH [DB]\n", stderr);
    return 2;
  }
  const std::string format = argv[1];
  try {
    const auto source = velm::app::FilePacketSource::Open(argv[2]);
    if (format == "sqlite") {
      velm::app::WriteSqlite(*source, argc == 4 ? argv[3] : "out.db", "rows");
      return 0;
    }
    velm::app::OutputSink sink(stdout);
    if (format == "json") {
      velm::app::WriteJsonLines(*source, sink);
    } else {
      velm::app::WriteCsv(*source, sink);
    }
    sink.FlushAll();
  } catch (const velm::Exception& e) {
    std::fprintf(stderr, "velm_convert: %s: %s\n", e.ClassName(), e.Message().c_str());
    return 1;
  }
  return 0;
}
