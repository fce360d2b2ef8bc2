// Throughput of loading a large report packet into the record set and of
// writing its records as CSV and JSON Lines, and of the streaming writers
// that do both record by record. Every figure is given in bytes
// of packet text per second, so the stages compare directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/packet_convert.h"
#include "app/packet_input.h"
#include "datapacket/record_set.h"
#include "packet_generator.h"

namespace {

constexpr std::size_t kRecords = 100000;

const std::string& Packet() {
  static const std::string packet = velm::bench::GeneratePacket(kRecords);
  return packet;
}

// A copy with the spare capacity the converter gives the record set.
std::string PacketCopy() {
  std::string copy;
  copy.reserve(Packet().size() + velm::app::kPacketSpareBytes);
  copy = Packet();
  return copy;
}

velm::TClientDataSet& LoadedDataSet() {
  static const std::unique_ptr<velm::TClientDataSet> dataSet = [] {
    auto loaded = std::make_unique<velm::TClientDataSet>();
    loaded->XMLData(PacketCopy());
    return loaded;
  }();
  return *dataSet;
}

struct DevNull {
  std::FILE* file = std::fopen("/dev/null", "wb");
  ~DevNull() {
    if (file != nullptr) std::fclose(file);
  }
};

void ReportPacketBytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Packet().size()));
  state.counters["packet_MB"] = static_cast<double>(Packet().size()) / 1e6;
  state.counters["records"] = static_cast<double>(kRecords);
}

void BM_Load(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = PacketCopy();
    auto dataSet = std::make_unique<velm::TClientDataSet>();
    state.ResumeTiming();
    dataSet->XMLData(std::move(text));
    benchmark::DoNotOptimize(dataSet->RecordCount());
    state.PauseTiming();  // freeing is not part of loading
    dataSet.reset();
    state.ResumeTiming();
  }
  ReportPacketBytes(state);
}

template <void (*Write)(velm::TClientDataSet&, velm::app::OutputSink&)>
void BM_Write(benchmark::State& state) {
  velm::TClientDataSet& dataSet = LoadedDataSet();
  std::string output;
  velm::app::OutputSink measure(output);
  Write(dataSet, measure);

  DevNull devNull;
  for (auto _ : state) {
    velm::app::OutputSink sink(devNull.file);
    Write(dataSet, sink);
  }
  ReportPacketBytes(state);
  state.counters["output_MB"] = static_cast<double>(output.size()) / 1e6;
}

// Load and CSV together: what the converter does between reading the file
// and the last write.
void BM_LoadAndWriteCsv(benchmark::State& state) {
  DevNull devNull;
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = PacketCopy();
    state.ResumeTiming();
    velm::TClientDataSet dataSet;
    dataSet.XMLData(std::move(text));
    velm::app::OutputSink sink(devNull.file);
    velm::app::WriteCsv(dataSet, sink);
  }
  ReportPacketBytes(state);
}

// Reading and writing at once, record by record: what the converter does
// for a packet in file order.
template <void (*Write)(velm::PacketSource&, velm::app::OutputSink&, std::size_t)>
void BM_Stream(benchmark::State& state) {
  DevNull devNull;
  for (auto _ : state) {
    velm::TextPacketSource source(Packet());
    velm::app::OutputSink sink(devNull.file);
    Write(source, sink, velm::RecordStream::kDefaultWindowBytes);
  }
  ReportPacketBytes(state);
}

// The streaming reader alone: records handed on and not written, to tell
// the reader's share of BM_StreamCsv from the writer's.
void BM_StreamRead(benchmark::State& state) {
  for (auto _ : state) {
    velm::TextPacketSource source(Packet());
    velm::RecordStream stream(source);
    std::size_t records = 0;
    while (stream.Next()) ++records;
    benchmark::DoNotOptimize(records);
  }
  ReportPacketBytes(state);
}

}  // namespace

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write<velm::app::WriteCsv>)->Name("BM_WriteCsv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write<velm::app::WriteJsonLines>)->Name("BM_WriteJsonLines")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndWriteCsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stream<velm::app::WriteCsv>)->Name("BM_StreamCsv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stream<velm::app::WriteJsonLines>)
    ->Name("BM_StreamJsonLines")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
