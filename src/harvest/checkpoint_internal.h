// The checkpoint of a resumable harvest: a small text file beside the
// partial output file that says how far the partial file is complete.
//
// "<FILE>.partial.checkpoint", UTF-8, one entry per line:
//   velmscraper checkpoint 1
//   endpoint <URL, user information shown as ***@>
//   user <account user name>
//   types <number of data types>
//   type <name>                  (once per data type, in the service's order)
//   next <index of the data type, from 0> <first row of the next page>
//   length <bytes of complete lines in the partial file>
//   end
// Bytes below 0x20, DEL and '%' inside a value are written as %XX. The
// password is never written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// Where the next page of a harvest starts.
struct HarvestPosition {
  std::size_t typeIndex = 0;
  std::int64_t nextRow = 1;
};

struct Checkpoint {
  std::string endpoint;
  std::string user;
  std::vector<std::string> dataTypes;
  HarvestPosition next;
  std::uint64_t length = 0;
};

inline constexpr std::string_view kCheckpointSuffix = ".checkpoint";

std::string FormatCheckpoint(const Checkpoint& checkpoint);

// The checkpoint `text` holds, or nullopt when it is not one this program
// wrote (a different version, a missing or malformed entry, a position
// outside the type list).
std::optional<Checkpoint> ParseCheckpoint(std::string_view text);

// The checkpoint file of one partial file. Replacing it is atomic: a crash
// at any instant leaves either the old checkpoint or the new one.
class CheckpointFile {
 public:
  explicit CheckpointFile(std::string partialPath);

  const std::string& Path() const { return path_; }

  // Writes the checkpoint to "<path>.new", brings it to disk and renames it
  // over the checkpoint. The caller brings the data it describes to disk
  // first, so the checkpoint is never ahead of the data. Raises
  // EFWriteError naming the checkpoint file.
  void Save(const Checkpoint& checkpoint) const;

  // What the file holds; nullopt and the reason in `problem` when there is
  // no checkpoint or it cannot be read.
  std::optional<Checkpoint> Load(std::string& problem) const;

  // Removes the checkpoint and a leftover "<path>.new"; a missing file is no
  // failure. Raises EFCreateError when a checkpoint stays: a later resume
  // would take it for this run's.
  void Remove() const;

 private:
  std::string path_;
  std::string newPath_;
};

}  // namespace velm
