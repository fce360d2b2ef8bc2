/*
 * Saves and restores a harvest's progress as line-based text: a magic line, then escaped endpoint,
 * user and type names, the next position, the length and "end". ParseCheckpoint reads the lines
 * back in exactly the order FormatCheckpoint writes them and refuses any other spelling.
 * CheckpointFile keeps this text at the partial path plus a suffix. Save writes a fresh ".new"
 * file, syncs it and renames it over the checkpoint. Load reads at most a capped size, and Remove
 * deletes both names.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <utility>

#include "base/exception.h"
#include "harvest/checkpoint_internal.h"
#include "harvest/file_error_internal.h"

namespace velm {
namespace {

constexpr std::string_view kMagicLine = "velmscraper checkpoint 1";
// A checkpoint is a few lines per data type; anything larger is not ours.
constexpr std::size_t kMaxCheckpointBytes = std::size_t{16} << 20;
constexpr mode_t kCheckpointMode = 0600;

// A newline is a control byte and so is always escaped, which keeps each value on its own line;
// bytes from 0x80 up pass unchanged.
bool NeedsEscape(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F || byte == '%';
}

// Each escaped byte becomes '%' and two uppercase hex digits, so a newline (0x0A) is written
// "%0A".
void AppendEscaped(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (!NeedsEscape(byte)) {
      out += c;
      continue;
    }
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
}

// Only uppercase digits are accepted, as AppendEscaped writes them, so "%0a" is refused as a
// second spelling.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value with its %XX escapes undone; nullopt for a broken or needless
// escape, or a byte that should have been escaped.
std::optional<std::string> Unescaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '%') {
      if (NeedsEscape(static_cast<unsigned char>(c))) return std::nullopt;
      out += c;
      continue;
    }
    // The two hex digits sit at i+1 and i+2, so i + 2 >= size means the value ends inside the
    // escape.
    if (i + 2 >= value.size()) return std::nullopt;
    const int high = HexValue(value[i + 1]);
    const int low = HexValue(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const auto byte = static_cast<unsigned char>(high << 4 | low);
    // Only what must be escaped is: a value has one spelling.
    if (!NeedsEscape(byte)) return std::nullopt;
    out += static_cast<char>(byte);
    i += 2;
  }
  return out;
}

// Digits only, written the one way FormatCheckpoint writes them.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  // A leading zero is refused except for "0" itself, so "007" fails. from_chars takes no '+', and
  // it must use up all the text.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Reads the checkpoint's lines one by one, each "<key> <value>".
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  // Text after the last '\n' is never returned as a line, so a checkpoint must end with a newline.
  std::optional<std::string_view> Line() {
    const std::size_t end = rest_.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    return line;
  }

  // The value of the next line when its key is `key`.
  std::optional<std::string_view> Value(std::string_view key) {
    const std::optional<std::string_view> line = Line();
    // The line must start with the key and a blank: "types" alone fails, while "types " gives an
    // empty value that ParseNumber then refuses.
    if (!line || line->size() <= key.size() || !line->starts_with(key) || (*line)[key.size()] != ' ') {
      return std::nullopt;
    }
    return line->substr(key.size() + 1);
  }

  std::optional<std::string> Text(std::string_view key) {
    const std::optional<std::string_view> value = Value(key);
    if (!value) return std::nullopt;
    return Unescaped(*value);
  }

  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

bool ParsePosition(std::string_view text, HarvestPosition& position) {
  const std::size_t blank = text.find(' ');
  return blank != std::string_view::npos && ParseNumber(text.substr(0, blank), position.typeIndex) &&
         ParseNumber(text.substr(blank + 1), position.nextRow);
}

// Writes repeat until every byte is out, and each EINTR is retried. A write of zero bytes is
// reported as EIO so the caller still has an errno.
bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string FormatCheckpoint(const Checkpoint& checkpoint) {
  std::string text(kMagicLine);
  text += "\nendpoint ";
  AppendEscaped(text, checkpoint.endpoint);
  text += "\nuser ";
  AppendEscaped(text, checkpoint.user);
  text += "\ntypes " + std::to_string(checkpoint.dataTypes.size()) + '\n';
  for (const std::string& name : checkpoint.dataTypes) {
    text += "type ";
    AppendEscaped(text, name);
    text += '\n';
  }
  text += "next " + std::to_string(checkpoint.next.typeIndex) + ' ' + std::to_string(checkpoint.next.nextRow);
  text += "\nlength " + std::to_string(checkpoint.length) + "\nend\n";
  return text;
}

std::optional<Checkpoint> ParseCheckpoint(std::string_view text) {
  LineReader reader(text);
  // Any missing, reordered or extra line makes the whole checkpoint nullopt, and nothing partly
  // read is returned.
  if (reader.Line() != kMagicLine) return std::nullopt;
  Checkpoint checkpoint;
  std::optional<std::string> endpoint = reader.Text("endpoint");
  std::optional<std::string> user = reader.Text("user");
  std::optional<std::string_view> types = reader.Value("types");
  std::size_t typeCount = 0;
  if (!endpoint || !user || !types || !ParseNumber(*types, typeCount)) return std::nullopt;
  checkpoint.endpoint = std::move(*endpoint);
  checkpoint.user = std::move(*user);
  // Each type takes a line, so a count beyond the text's size is a lie.
  if (typeCount > text.size()) return std::nullopt;
  for (std::size_t i = 0; i < typeCount; ++i) {
    std::optional<std::string> name = reader.Text("type");
    if (!name) return std::nullopt;
    checkpoint.dataTypes.push_back(std::move(*name));
  }
  const std::optional<std::string_view> next = reader.Value("next");
  const std::optional<std::string_view> length = reader.Value("length");
  if (!next || !ParsePosition(*next, checkpoint.next) || !length ||
      !ParseNumber(*length, checkpoint.length)) {
    return std::nullopt;
  }
  if (reader.Line() != "end" || !reader.AtEnd()) return std::nullopt;
  // The position must name a listed type, and rows count from 1: "next 2 0" with two types fails
  // both tests.
  if (checkpoint.next.typeIndex >= checkpoint.dataTypes.size() || checkpoint.next.nextRow < 1) {
    return std::nullopt;
  }
  return checkpoint;
}

CheckpointFile::CheckpointFile(std::string partialPath)
    : path_(std::move(partialPath) + std::string(kCheckpointSuffix)), newPath_(path_ + ".new") {}

void CheckpointFile::Save(const Checkpoint& checkpoint) const {
  const std::string text = FormatCheckpoint(checkpoint);
  // Made anew: whatever a crash or anyone else left under the name, a link
  // included, is not written through.
  if (unlink(newPath_.c_str()) != 0 && errno != ENOENT) RaiseFileWriteError(path_, errno);
  const int fd =
      open(newPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCheckpointMode);
  if (fd < 0) RaiseFileWriteError(path_, errno);
  // fdatasync comes before the rename so that the name never points at bytes still unwritten.
  if (!WriteWhole(fd, text) || fdatasync(fd) != 0) {
    const int error = errno;
    close(fd);
    RaiseFileWriteError(path_, error);
  }
  if (close(fd) != 0 && errno != EINTR) RaiseFileWriteError(path_, errno);
  // rename replaces any old checkpoint in one step, so a reader sees either the old file or the
  // new one.
  if (rename(newPath_.c_str(), path_.c_str()) != 0) RaiseFileWriteError(path_, errno);
}

std::optional<Checkpoint> CheckpointFile::Load(std::string& problem) const {
  // O_NOFOLLOW makes a symbolic link under the checkpoint's name fail to open instead of being
  // read through.
  const int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    problem =
        errno == ENOENT ? "there is no checkpoint" : "the checkpoint cannot be read: " + FileErrorText(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = "the checkpoint cannot be read: " + FileErrorText(errno);
      close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Reading stops once the text passes the cap, and such text is reported as damaged without
    // being parsed.
    if (text.size() > kMaxCheckpointBytes) break;
  }
  close(fd);
  std::optional<Checkpoint> checkpoint;
  if (text.size() <= kMaxCheckpointBytes) checkpoint = ParseCheckpoint(text);
  if (!checkpoint) problem = "the checkpoint is damaged";
  return checkpoint;
}

void CheckpointFile::Remove() const {
  // The ".new" file goes first, then the checkpoint. A name that is already gone is not an error.
  for (const std::string* path : {&newPath_, &path_}) {
    if (unlink(path->c_str()) != 0 && errno != ENOENT) {
      throw EFCreateError(FileMessage("gelöscht", *path, errno));
    }
  }
}

}  // namespace velm
