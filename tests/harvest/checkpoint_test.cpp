/*
 * Tests the checkpoint's text form and the file that holds it. FormatCheckpoint writes a fixed
 * series of keyword lines, and ParseCheckpoint reads them back or refuses anything that is not one
 * whole, exact checkpoint. CheckpointFile derives its path from the partial file, saves through a
 * ".new" file, reports why a load failed, and removes both files. The round trips push values with
 * line ends, controls, percent signs and the largest numbers through format and parse.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "harvest/checkpoint_internal.h"
#include "harvest/test_files.h"

namespace velm {
namespace {

using testing::Exists;
using testing::FailureLine;
using testing::ModeOf;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

// Three data types, so the text carries "types 3" and three "type" lines; the position is type
// index 1, row 201.
Checkpoint Sample() {
  return Checkpoint{"http://***@127.0.0.1:8731/soap",
                    "jo@example.org",
                    {"Änderungswunsch", "Bug", "Task"},
                    HarvestPosition{1, 201},
                    123456};
}

// Compares field by field, including both parts of the position.
void ExpectSame(const Checkpoint& read, const Checkpoint& written) {
  EXPECT_EQ(read.endpoint, written.endpoint);
  EXPECT_EQ(read.user, written.user);
  EXPECT_EQ(read.dataTypes, written.dataTypes);
  EXPECT_EQ(read.next.typeIndex, written.next.typeIndex);
  EXPECT_EQ(read.next.nextRow, written.next.nextRow);
  EXPECT_EQ(read.length, written.length);
}

TEST(Checkpoint, FormatIsTheDocumentedLines) {
  EXPECT_EQ(FormatCheckpoint(Sample()),
            "velmscraper checkpoint 1\n"
            "endpoint http://***@127.0.0.1:8731/soap\n"
            "user jo@example.org\n"
            "types 3\n"
            "type Änderungswunsch\n"
            "type Bug\n"
            "type Task\n"
            "next 1 201\n"
            "length 123456\n"
            "end\n");
}

// Names come from the service: a line end, a control or a '%' in one must
// not end its entry or forge another.
TEST(Checkpoint, EveryValueReadsBackAsItWasWritten) {
  Checkpoint tricky = Sample();
  // Written raw, this value would end the user line and forge a second "user" entry.
  tricky.user = "50%\nuser evil";
  tricky.dataTypes = {"", "a\r\nlength 1\nend", "%41", std::string("\0\x1B\x7F\xFF", 4), "x y"};
  // Largest signed 64-bit row and largest unsigned 64-bit length; index 4 is the last of the five
  // types, while "next 3 1" with three types is refused below.
  tricky.next = HarvestPosition{4, 9223372036854775807};
  tricky.length = 18446744073709551615u;
  for (const Checkpoint& checkpoint : {Sample(), tricky}) {
    const std::optional<Checkpoint> read = ParseCheckpoint(FormatCheckpoint(checkpoint));
    ASSERT_TRUE(read.has_value());
    ExpectSame(*read, checkpoint);
  }
}

TEST(Checkpoint, AnythingButAWholeCheckpointIsRefused) {
  const std::string good = FormatCheckpoint(Sample());
  // A checkpoint cut anywhere, as a torn write would leave it.
  for (std::size_t length = 0; length < good.size(); ++length) {
    // Every prefix shorter than the whole text is refused, from the empty string up to the text
    // missing only its final newline.
    EXPECT_FALSE(ParseCheckpoint(good.substr(0, length)).has_value()) << length;
  }
  // Replaces only the first occurrence of `from` in the good text.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Wrong version, a type count off either way, overflowing or negative, an index past the last
  // type, row 0 or negative, a doubled space, a plus sign, a leading zero, broken percent escapes,
  // a raw tab, a keyword in the wrong case, text after "end", and a missing or extra final
  // newline.
  const std::vector<std::string> damaged = {
      with("checkpoint 1", "checkpoint 2"),
      with("types 3", "types 4"),
      with("types 3", "types 2"),
      with("types 3", "types 99999999999999999999"),
      with("types 3", "types -1"),
      with("next 1 201", "next 3 1"),
      with("next 1 201", "next 1 0"),
      with("next 1 201", "next 1 -99"),
      with("next 1 201", "next 1  201"),
      with("next 1 201", "next +1 201"),
      with("length 123456", "length 12x"),
      with("length 123456", "length "),
      with("length 123456", "length 0123456"),
      with("type Bug", "type B%4"),
      with("type Bug", "type B%zz"),
      with("type Bug", "type B%75g"),
      with("type Bug", "type B\tg"),
      with("user jo", "User jo"),
      with("end\n", "end\nmore\n"),
      with("end\n", "end"),
      good + "\n",
  };
  for (const std::string& text : damaged) {
    EXPECT_FALSE(ParseCheckpoint(text).has_value()) << text;
  }
}

TEST(CheckpointFile, SaveReplacesInOneStepAndLoadReadsIt) {
  ScratchDir dir;
  const CheckpointFile file(dir.File("reports.xml.partial"));
  // The checkpoint sits beside the partial file, with ".checkpoint" appended to its name.
  EXPECT_EQ(file.Path(), dir.File("reports.xml.partial.checkpoint"));
  std::string problem;
  EXPECT_FALSE(file.Load(problem).has_value());
  EXPECT_EQ(problem, "there is no checkpoint");

  Checkpoint checkpoint = Sample();
  file.Save(checkpoint);
  checkpoint.next.nextRow = 301;
  // The second save replaces the first, so the load below must return row 301.
  file.Save(checkpoint);
  EXPECT_FALSE(Exists(file.Path() + ".new"));
  // Only the owner may read or write the checkpoint.
  EXPECT_EQ(ModeOf(file.Path()), 0600u);
  const std::optional<Checkpoint> read = file.Load(problem);
  ASSERT_TRUE(read.has_value());
  ExpectSame(*read, checkpoint);

  // Cut to its first 40 bytes, the file is refused as damaged, not as missing.
  WriteFile(file.Path(), ReadFile(file.Path()).substr(0, 40));
  EXPECT_FALSE(file.Load(problem).has_value());
  EXPECT_EQ(problem, "the checkpoint is damaged");

  WriteFile(file.Path() + ".new", "left by a crash");
  file.Remove();
  EXPECT_FALSE(Exists(file.Path()));
  EXPECT_FALSE(Exists(file.Path() + ".new"));
  // A second Remove, with neither file left, is expected to pass without throwing.
  file.Remove();
}

TEST(CheckpointFile, FailuresNameTheCheckpoint) {
  ScratchDir dir;
  const CheckpointFile file(dir.File("gone/reports.xml.partial"));
  // The directory "gone" does not exist, so Save fails; the message names the checkpoint's path,
  // not the partial file's.
  EXPECT_EQ(
      FailureLine([&] { file.Save(Sample()); }),
      "EFWriteError: Datei \"" + file.Path() + "\" kann nicht geschrieben werden. No such file or directory");
}

TEST(CheckpointFile, LeftoverNewFileIsReplacedNotWrittenThrough) {
  ScratchDir dir;
  const CheckpointFile file(dir.File("reports.xml.partial"));
  // The leftover ".new" is a symlink; Save must replace the link itself, and "elsewhere" must not
  // appear.
  ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), (file.Path() + ".new").c_str()), 0);
  file.Save(Sample());
  EXPECT_FALSE(Exists(dir.File("elsewhere")));
  std::string problem;
  EXPECT_TRUE(file.Load(problem).has_value()) << problem;
}

}  // namespace
}  // namespace velm
