// Cost of unwrapping one service page (Base64, inflate, Windows-1252 to
// UTF-8) measured against the inflate step alone, and throughput of the
// output writer on page text.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/base64.h"
#include "base/text.h"
#include "harvest/output_file.h"
#include "harvest/payload.h"
#include "service_page.h"

namespace {

// The service's page with its decoded text beside it.
struct Page : velm::bench::ServicePage {
  std::string text;  // the decoded packet text (UTF-8)
};

const Page& RealisticPage() {
  static const Page page = [] {
    Page p{velm::bench::RealisticServicePage(), {}};
    p.text = velm::DecodePayload(p.payload);
    return p;
  }();
  return page;
}

void ReportPageBytes(benchmark::State& state) {
  const Page& page = RealisticPage();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.ansi.size()));
  state.counters["page_KB"] = static_cast<double>(page.ansi.size()) / 1e3;
  state.counters["ratio"] = static_cast<double>(page.ansi.size()) / static_cast<double>(page.compressed.size());
}

void BM_DecodePayload(benchmark::State& state) {
  const Page& page = RealisticPage();
  for (auto _ : state) {
    std::string text = velm::DecodePayload(page.payload);
    benchmark::DoNotOptimize(text.data());
  }
  ReportPageBytes(state);
}
BENCHMARK(BM_DecodePayload);

// The baseline: zlib alone, into a buffer already of the right size.
void BM_InflateOnly(benchmark::State& state) {
  const Page& page = RealisticPage();
  std::string out(page.ansi.size(), '\0');
  for (auto _ : state) {
    z_stream s{};
    inflateInit2(&s, 15);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(page.compressed.data()));
    s.avail_in = static_cast<uInt>(page.compressed.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    if (inflate(&s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&s);
    benchmark::DoNotOptimize(out.data());
  }
  ReportPageBytes(state);
}
BENCHMARK(BM_InflateOnly);

// A scratch file name for the writer benchmarks, removed before every
// round (outside the timing) so that each round creates a new file. Reusing
// one file would time the file system instead: emptying a file that was
// just written makes some (ext4) start writing it back to disk on close.
class ScratchFile {
 public:
  explicit ScratchFile(const char* tag)
      : path_((std::filesystem::temp_directory_path() /
               ("velm-bench-" + std::string(tag) + "-" + std::to_string(getpid()) + ".xml"))
                  .string()) {}
  ~ScratchFile() { Remove(); }
  void Remove() const {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void WriteFiles(benchmark::State& state, const char* tag, const std::string& line, int linesPerFile) {
  const ScratchFile file(tag);
  for (auto _ : state) {
    state.PauseTiming();
    file.Remove();
    state.ResumeTiming();
    velm::TOutputWriter writer(file.Path());
    for (int i = 0; i < linesPerFile; ++i) writer.WriteLine(line);
    writer.Close();
  }
  state.SetBytesProcessed(state.iterations() * linesPerFile * static_cast<std::int64_t>(line.size() + 2));
}

// A harvest's worth of page lines: the file is created, receives 50 pages
// of decoded page text and is closed.
void BM_WriterPageText(benchmark::State& state) { WriteFiles(state, "pages", RealisticPage().text, 50); }
BENCHMARK(BM_WriterPageText)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lines of a few hundred bytes, the short end of what pages give: one
// write per line, since every line must be in the file when WriteLine
// returns.
void BM_WriterShortLines(benchmark::State& state) { WriteFiles(state, "short", std::string(300, 'r'), 10000); }
BENCHMARK(BM_WriterShortLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
