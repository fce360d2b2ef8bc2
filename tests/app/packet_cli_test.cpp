/*
 * Drives the velmpacket command line end to end through RunCli, which takes arguments and optional
 * standard input text and returns the exit code with the standard output and standard error text.
 * ReadPacketText is also called directly on a pipe and a file. The cases cover CSV and JSON-lines
 * output of the sample and of a small inline packet, a byte order mark, one-line failures that
 * exit with 1, usage errors that exit with 2, and help and version. A pseudo-terminal fixture
 * checks that standard input on a terminal is refused rather than read, while a file or --help
 * still works.
 */
#include "app/packet_cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/packet_cli_run.h"
#include "app/packet_input.h"

namespace velm::app {
namespace {

// Only builds the path under the test temp folder; nothing is created, so "does-not-exist.xml"
// stays missing.
std::string TempPath(const std::string& name) { return ::testing::TempDir() + "velmpacket_" + name; }

std::string WriteTempFile(const std::string& name, const std::string& content) {
  const std::string path = TempPath(name);
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before its path is returned. Binary mode keeps bytes such as a byte order mark
  // unchanged.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// VELM_SOURCE_DIR must be a string literal, because it is joined to the rest by literal
// concatenation.
const std::string kSamplePath = VELM_SOURCE_DIR "/samples/sample.xml";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // Reads every byte of the file; a file that cannot be opened gives an empty string.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The second row has no NAME, and the first NAME holds a comma. kSmallCsv and kSmallJson show the
// results: an empty quoted-free field and null for the missing value, and a quoted CSV field for
// the comma.
const char kSmallPacket[] =
    R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)"
    R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="NAME" fieldtype="string" WIDTH="20"/>)"
    R"(</FIELDS><PARAMS/></METADATA><ROWDATA><ROW ID="1" NAME="Müller, Jürgen"/><ROW ID="2"/>)"
    R"(</ROWDATA></DATAPACKET>)";
// CSV lines end in CRLF, and the header comes first.
const char kSmallCsv[] = "ID,NAME\r\n1,\"Müller, Jürgen\"\r\n2,\r\n";
const char kSmallJson[] = "{\"ID\":1,\"NAME\":\"Müller, Jürgen\"}\n{\"ID\":2,\"NAME\":null}\n";

TEST(PacketCli, ConvertsTheSampleFile) {
  const RunResult csv = RunCli({kSamplePath});
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.err, "");
  // rfind at position 0 returning 0 is a starts-with check on the header line.
  EXPECT_EQ(csv.out.rfind("ID,TITLE,STATE,CREATED,PRIORITY,DESCRIPTION\r\n", 0), 0u);
  EXPECT_NE(csv.out.find("\r\n3,Größe of uploaded files is shown as 0 KB,Open,2024-01-10T14:30:00,3,"
                         "The field Größe stays at 0 for files over 2 GB.\r\n"),
            std::string::npos);
  // Quotes inside a quoted CSV field are doubled, and the whole field is wrapped in quotes.
  EXPECT_NE(csv.out.find("\r\n9,Attachment names with & are cut,Closed,2024-01-18T12:00:00,3,"
                         "\"A file named \"\"Q&A.pdf\"\" is stored as \"\"Q\"\".\"\r\n"),
            std::string::npos);

  const RunResult json = RunCli({"--json", kSamplePath});
  ASSERT_EQ(json.code, 0) << json.err;
  // JSON strings escape line feeds, so each '\n' ends one record line; the sample gives 12 of
  // them.
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 12);
  EXPECT_NE(json.out.find(R"({"ID":4,"TITLE":"Typo in the café locations list","STATE":"Closed",)"
                          R"("CREATED":"2024-01-11T08:00:12","PRIORITY":4,)"
                          R"("DESCRIPTION":"\"Cafe\" should read \"Café\" in the list of locations."})"
                          "\n"),
            std::string::npos);
}

TEST(PacketCli, ReadsStandardInputForDashOrNoFile) {
  // No arguments and "-" must both read standard input and give the same CSV.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-"}}) {
    const RunResult result = RunCli(args, kSmallPacket);
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, kSmallCsv);
  }
  const RunResult json = RunCli({"--json", "-"}, kSmallPacket);
  EXPECT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out, kSmallJson);
}

TEST(PacketCli, ReadsAPipeWhole) {
  // A pipe has no size to read up front: the text comes in chunks.
  std::string packet = kSmallPacket;
  // Whitespace before </ROWDATA> keeps the packet valid while making the pipe text tens of
  // kilobytes long.
  packet.insert(packet.find("</ROWDATA>"), std::string(40000, ' '));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
  // Closing the write end is what lets the reader see end of file.
  close(fds[1]);
  std::FILE* in = fdopen(fds[0], "rb");
  ASSERT_NE(in, nullptr);
  const std::string text = ReadPacketText(in);
  std::fclose(in);
  // ReadPacketText puts a UTF-8 byte order mark in front of text that has none.
  EXPECT_EQ(text, "\xEF\xBB\xBF" + packet);
  // The returned string must keep at least kPacketSpareBytes of reserved room beyond its text.
  EXPECT_GE(text.capacity(), text.size() + kPacketSpareBytes);
}

TEST(PacketCli, AcceptsAByteOrderMark) {
  // A byte order mark before the packet must convert the same as without it, both from a file and
  // from standard input.
  const std::string path = WriteTempFile("bom.xml", "\xEF\xBB\xBF" + std::string(kSmallPacket));
  const RunResult fromFile = RunCli({path});
  EXPECT_EQ(fromFile.code, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, kSmallCsv);

  const RunResult fromInput = RunCli({"--json"}, "\xEF\xBB\xBF" + std::string(kSmallPacket));
  EXPECT_EQ(fromInput.code, 0) << fromInput.err;
  EXPECT_EQ(fromInput.out, kSmallJson);
}

// Every failure must exit with 1, write exactly one "Class: message" line to standard error and
// write nothing to standard output.
TEST(PacketCli, FailurePrintsOneLineAndExitsOne) {
  const std::string badPacket = WriteTempFile("bad.xml", "<html><body>no packet</body></html>");
  const std::string noWidth = WriteTempFile(
      "nowidth.xml", R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="A" fieldtype="string"/></FIELDS>)"
                     R"(</METADATA><ROWDATA/></DATAPACKET>)");
  const std::string missing = TempPath("does-not-exist.xml");
  const std::string directory = ::testing::TempDir();
  // "--" ends option parsing, so "--json" after it is taken as a file name. Empty standard input
  // with no file gives the invalid-packet message.
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string line;
  } cases[] = {
      {{badPacket}, "", "EDBClient: Mismatch in datapacket."},
      {{"--json", noWidth}, "", "EDBClient: Invalid parameter."},
      {{"-"}, "<a/>", "EDatabaseError: Ungültiges Datenpaket"},
      {{missing}, "",
       "EFOpenError: Datei \"" + missing + "\" kann nicht geöffnet werden. " + std::strerror(ENOENT)},
      {{directory}, "",
       "EFOpenError: Datei \"" + directory + "\" kann nicht geöffnet werden. " + std::strerror(EISDIR)},
      {{"--", "--json"}, "",
       std::string("EFOpenError: Datei \"--json\" kann nicht geöffnet werden. ") + std::strerror(ENOENT)},
      {{}, "", "EDatabaseError: Ungültiges Datenpaket"},
  };
  for (const auto& c : cases) {
    // Labels any failed expectation with the line that was expected.
    SCOPED_TRACE(c.line);
    const RunResult result = RunCli(c.args, c.input);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, c.line + "\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST(PacketCli, UsageErrorsExitTwo) {
  // An unknown option, a short form with no meaning, and two files are each a usage error.
  const std::vector<std::string> cases[] = {{"--csv"}, {"-j"}, {kSamplePath, kSamplePath}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    const RunResult result = RunCli(args);
    EXPECT_EQ(result.code, 2);
    EXPECT_NE(result.err.find(
                  "usage: velmpacket [--json | --sqlite DB [--table NAME]] [--max-memory SIZE] [FILE|-]\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
  }
}

TEST(PacketCli, HelpAndVersion) {
  // --help answers with exit 0 even when an unknown option follows it. Help text uses plain line
  // feeds, never CR.
  const RunResult help = RunCli({"--help", "--no-such-option"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind(
                "usage: velmpacket [--json | --sqlite DB [--table NAME]] [--max-memory SIZE] [FILE|-]\n", 0),
            0u);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.find('\r'), std::string::npos);
  for (const char* item : {"--json", "-h, --help", "--version", "--max-memory SIZE", "warning line",
                           "Exit codes: 0 done", "2 usage"}) {
    EXPECT_NE(help.out.find(item), std::string::npos) << item;
  }
  const RunResult shortHelp = RunCli({"-h"});
  EXPECT_EQ(shortHelp.code, 0);
  // -h must print the same text as --help.
  EXPECT_EQ(shortHelp.out, help.out);

  const RunResult version = RunCli({"--version"});
  EXPECT_EQ(version.code, 0);
  // VELM_TEST_VERSION is pasted as a string literal into the expected line.
  EXPECT_EQ(version.out, "velmpacket " VELM_TEST_VERSION "\n");
}

// Standard input on a pseudo-terminal, as when velmpacket is typed at a shell
// without a file.
class PacketCliOnATerminal : public ::testing::Test {
 protected:
  // The master end writes typed input; terminal wraps the slave end and is passed to the run as
  // standard input.
  int master = -1;
  std::FILE* terminal = nullptr;

  void SetUp() override {
    // O_NOCTTY keeps the test process from taking the pseudo-terminal as its controlling terminal.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // grantpt and unlockpt must both succeed before the slave end can be opened.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    terminal = fdopen(slave, "rb");
    ASSERT_NE(terminal, nullptr);
  }
  void TearDown() override {
    if (terminal != nullptr) std::fclose(terminal);
    close(master);
  }

  // args is taken by value, so the char pointers in argv stay valid through the call. The program
  // name is put first and a null pointer last, as main receives them.
  RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "velmpacket");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    RunResult result;
    result.code = RunPacketCli(static_cast<int>(args.size()), argv.data(), terminal, out, err);
    result.out = ReadAll(out);
    result.err = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    return result;
  }
};

TEST_F(PacketCliOnATerminal, WithoutAFileShowsTheUsageInsteadOfWaiting) {
  // End-of-file typed ahead: a run that reads the terminal after all ends
  // with a failure instead of waiting for the test's time-out.
  ASSERT_EQ(write(master, "\x04\x04", 2), 2);
  // The refusal holds with and without --json, before any input is read.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
    const RunResult result = Run(args);
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.err,
              "velmpacket: no FILE given and standard input is a terminal\n"
              "usage: velmpacket [--json | --sqlite DB [--table NAME]] [--max-memory SIZE] [FILE|-]\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(PacketCliOnATerminal, AFileOrHelpIsAnsweredAsEver) {
  const std::string path = WriteTempFile("terminal.xml", kSmallPacket);
  // With a file given, the terminal on standard input is never consulted.
  const RunResult converted = Run({path});
  EXPECT_EQ(converted.code, 0) << converted.err;
  EXPECT_EQ(converted.out, kSmallCsv);
  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
}

TEST(PacketCli, ReadPacketTextKeepsRoomForTheRecordSet) {
  // The expected text is the file's bytes, read independently of ReadPacketText.
  const std::string sample = ReadFile(kSamplePath);
  std::FILE* file = std::fopen(kSamplePath.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  const std::string text = ReadPacketText(file);
  std::fclose(file);
  EXPECT_EQ(text, "\xEF\xBB\xBF" + sample);
  EXPECT_GE(text.capacity(), text.size() + kPacketSpareBytes);
}

}  // namespace
}  // namespace velm::app
