#include "datapacket/record_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "datapacket/reader_internal.h"
#include "datapacket/record_loader_internal.h"
#include "datapacket/table_internal.h"

namespace velm {

using datapacket::Loader;
using datapacket::ReadFailure;
using datapacket::Table;

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Text a failing head is read again with before its failure counts: far
// more than any real metadata, small enough to refuse non-packets at once.
constexpr std::size_t kHeadRereadBytes = std::size_t{4} << 20;

// Text with a zero byte behind its end, as the reader wants it.
struct TextBlock {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;  // bytes of text, the zero byte not counted
  std::size_t size = 0;

  const char* End() const { return data.get() + size; }
  // Makes room for `bytes` of text, keeping what is there.
  void Grow(std::size_t bytes) {
    if (bytes <= capacity) return;
    if (size == 0) data.reset();  // nothing to keep: the old block goes first
    std::unique_ptr<char[]> grown(new char[bytes + 1]);
    if (size != 0) std::memcpy(grown.get(), data.get(), size);
    data = std::move(grown);
    capacity = bytes;
  }
};

[[noreturn]] void RaiseLoadFailure(std::uint16_t code) {
  throw EDBClient(datapacket::FailureMessage(code), code);
}

}  // namespace

struct RecordStream::State {
  PacketSource& source;
  std::size_t windowBytes;
  std::size_t memoryLimit;  // 0: none
  bool sourceDone = false;
  std::size_t bytesRead = 0;  // from the source, zero bytes included
  // The first window: the field keys the reader holds point into it, so it
  // stays while records pass through the other two.
  TextBlock head;
  TextBlock windows[2];
  TextBlock* current = &head;
  int nextWindow = 0;

  std::unique_ptr<datapacket::TDATAPACKET_READ> reader;
  std::unique_ptr<Loader> loader;
  std::shared_ptr<Table> table;  // the current record, alone
  TClientDataSet records;
  bool streaming = true;
  bool started = false;  // a loaded record set: First() was called
  bool done = false;

  State(PacketSource& from, std::size_t window, std::size_t limit)
      : source(from),
        windowBytes(std::max<std::size_t>(limit == 0 ? window : std::min(window, limit / 4), 64)),
        memoryLimit(limit) {}

  // The text blocks' memory.
  std::size_t HeldBytes() const { return head.capacity + windows[0].capacity + windows[1].capacity; }

  // The most `block` may hold within the memory limit.
  std::size_t RoomFor(const TextBlock& block) const {
    if (memoryLimit == 0) return ~std::size_t{0};
    const std::size_t others = HeldBytes() - block.capacity;
    return memoryLimit > others ? memoryLimit - others : 0;
  }

  // What `block` may grow to, wanting `wanted` bytes, within the memory
  // limit; raises EOutOfMemory naming `what` when that is no more than
  // `atLeast` bytes.
  std::size_t GrowthWithinLimit(const TextBlock& block, std::size_t wanted, std::size_t atLeast,
                                std::string_view what) const {
    const std::size_t room = RoomFor(block);
    if (wanted <= room) return wanted;
    if (room <= atLeast) datapacket::RaiseOverMemoryLimit(what, memoryLimit);
    return room;
  }

  // Fills the block up to its capacity, or to the end of the text. The
  // first zero byte ends the text, as it does for the reader.
  void ReadInto(TextBlock& block) {
    while (!sourceDone && block.size < block.capacity) {
      const std::size_t wanted = block.capacity - block.size;
      char* at = block.data.get() + block.size;
      const std::size_t got = source.Read(at, wanted);
      bytesRead += got;
      if (const void* zero = std::memchr(at, '\0', got)) {
        block.size += static_cast<std::size_t>(static_cast<const char*>(zero) - at);
        sourceDone = true;
      } else {
        block.size += got;
        sourceDone = got < wanted;
      }
    }
    block.data[block.size] = '\0';
  }

  // A failure that only says the window ended too soon.
  bool WindowTooShort(const ReadFailure& failure) const {
    return failure.code == datapacket::kErrMismatch && !sourceDone && reader->Position() == current->End();
  }

  void ReadHead() {
    head.Grow(windowBytes);
    std::memcpy(head.data.get(), kUtf8Bom.data(), kUtf8Bom.size());
    head.size = kUtf8Bom.size();
    ReadInto(head);
    if (std::string_view(head.data.get(), head.size).substr(kUtf8Bom.size()).starts_with(kUtf8Bom)) {
      std::memmove(head.data.get(), head.data.get() + kUtf8Bom.size(), head.size - kUtf8Bom.size() + 1);
      head.size -= kUtf8Bom.size();
      bytesRead -= kUtf8Bom.size();
    }
    // What a loaded record set refuses before reading: its text with mark
    // and closing zero byte is shorter than a packet can be.
    if (sourceDone && bytesRead + kUtf8Bom.size() + 1 < datapacket::kMinPacketBytes) {
      throw EDatabaseError("Ungültiges Datenpaket");
    }
    for (;;) {
      reader = std::make_unique<datapacket::TDATAPACKET_READ>();
      loader = std::make_unique<Loader>(*reader, 0);
      try {
        datapacket::Check(reader->ReadHeader(head.data.get(), head.size + 1));
        auto schema = loader->LoadSchema();
        streaming = schema->order.empty();
        if (streaming) table = Loader::NewTable(std::move(schema));
        return;
      } catch (const ReadFailure& failure) {
        // A failure inside metadata the window cut short may be another one
        // than the whole text gives: up to a bound, the head is read again
        // with more text before a failure counts, so both paths report the
        // same one. Past the bound, text that is no packet fails at once.
        const bool moreMayMend = !sourceDone && head.size < kHeadRereadBytes && RoomFor(head) > head.size;
        if (!WindowTooShort(failure) && !moreMayMend) RaiseLoadFailure(failure.code);
      } catch (const std::bad_alloc&) {
        RaiseLoadFailure(datapacket::kErrNoMemory);
      }
      // The metadata goes on past the window: read it again from the start.
      head.Grow(GrowthWithinLimit(head, 2 * head.capacity, head.size, "Der Kopf des Datenpakets"));
      ReadInto(head);
    }
  }

  // The packet sorts its records: it is read whole into a loaded record set.
  void LoadWhole() {
    reader.reset();
    loader.reset();
    // The text and its values, never longer than it, are held at once:
    // text too long for the limit is refused without being read, or as
    // soon as it outgrows the limit.
    const auto overLimit = [this](std::size_t textBytes) {
      return memoryLimit != 0 && textBytes > memoryLimit / 2;
    };
    const std::size_t sizeHint = source.SizeHint();
    if (overLimit(head.size + sizeHint)) datapacket::RaiseOverMemoryLimit("Das Datenpaket", memoryLimit);
    std::string text;
    text.reserve(head.size + sizeHint + 4);
    text.assign(head.data.get(), head.size);
    head = TextBlock();
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    while (!sourceDone) {
      const std::size_t before = text.size();
      text.resize(before + kPiece);
      const std::size_t got = source.Read(text.data() + before, kPiece);
      text.resize(before + got);
      sourceDone = got < kPiece;
      if (overLimit(text.size())) datapacket::RaiseOverMemoryLimit("Das Datenpaket", memoryLimit);
    }
    records.SetMemoryLimit(memoryLimit);
    records.XMLData(std::move(text));
  }

  // Moves the text the reader still needs to the front of the next window
  // and fills the rest; `grow` when a record did not fit into the last one.
  void Slide(bool grow) {
    const char* keep = reader->KeepFrom();
    const auto kept = static_cast<std::size_t>(current->End() - keep);
    TextBlock& next = windows[nextWindow];
    nextWindow ^= 1;
    next.size = 0;
    const std::size_t wanted = std::max(windowBytes, grow ? 2 * kept : kept + windowBytes / 2);
    next.Grow(GrowthWithinLimit(next, wanted, kept, "Ein Datensatz"));
    std::memcpy(next.data.get(), keep, kept);
    next.size = kept;
    ReadInto(next);
    reader->MoveWindow({current->data.get(), keep, current->End(), next.data.get(), next.End()});
    current = &next;
  }

  bool NextStreamed() {
    if (done) return false;
    Table& row = *table;
    for (;;) {
      const auto ahead = static_cast<std::size_t>(current->End() - reader->Position());
      if (!sourceDone && ahead < windowBytes / 4) Slide(false);
      reader->SetMark();
      if (memoryLimit != 0) {
        loader->LimitRowStorage(memoryLimit - std::min(memoryLimit, HeldBytes()), memoryLimit,
                                "Ein Datensatz");
      }
      row.rowCount = 0;
      row.arena.clear();
      row.views.clear();
      loader->PointIntoText(current->data.get(), current->End());
      row.children.clear();
      bool read = false;
      try {
        read = loader->ReadRecord(row);
      } catch (const ReadFailure& failure) {
        if (WindowTooShort(failure)) {
          reader->ReturnToMark();
          Slide(true);
          continue;
        }
        done = true;
        RaiseLoadFailure(failure.code);
      } catch (const std::bad_alloc&) {
        done = true;
        RaiseLoadFailure(datapacket::kErrNoMemory);
      }
      if (!read) {
        done = true;
        return false;
      }
      if (row.rowCount == 1) return true;  // else a hidden record
    }
  }
};

RecordStream::RecordStream(PacketSource& source, std::size_t windowBytes, std::size_t memoryLimit)
    : state_(std::make_unique<State>(source, windowBytes, memoryLimit)) {
  state_->ReadHead();
  if (!state_->streaming) {
    state_->LoadWhole();
    return;
  }
  state_->table->order.assign(1, 0);
  state_->records.Open(std::shared_ptr<const Table>(state_->table));
}

RecordStream::~RecordStream() = default;

bool RecordStream::Streaming() const {
  return state_->streaming;
}

TClientDataSet& RecordStream::Records() {
  return state_->records;
}

std::vector<CutValueCount> RecordStream::CutValues() const {
  if (!state_->streaming) return state_->records.CutValues();
  return datapacket::CountCutValues(*state_->table->schema, state_->loader->ClipCounts());
}

bool RecordStream::Next() {
  if (state_->streaming) return state_->NextStreamed();
  TClientDataSet& records = state_->records;
  if (!state_->started) {
    state_->started = true;
    records.First();
  } else {
    records.Next();
  }
  return !records.Eof();
}

}  // namespace velm
