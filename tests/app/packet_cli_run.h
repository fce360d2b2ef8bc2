// Runs velmpacket's command line in the test process, with temporary files
// for its standard streams.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/packet_cli.h"

namespace velm::app {

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

// The stream's position is after the last write, so it is rewound before reading to the end.
inline std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  return text;
}

// args is taken by value so the program name can be put first; argv points into these strings,
// which live until RunPacketCli returns, and ends with nullptr like the argv of main.
inline RunResult RunCli(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), "velmpacket");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Temporary files vanish when closed. The input is written and rewound so the command line reads
  // it from the start.
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  RunResult result;
  result.code = RunPacketCli(static_cast<int>(args.size()), argv.data(), in, out, err);
  result.out = ReadAll(out);
  result.err = ReadAll(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return result;
}

}  // namespace velm::app
