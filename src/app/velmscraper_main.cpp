// velmscraper: copies every report of the report service into one XML data
// packet file, showing the progress of each data type on the console.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>

#include "app/console.h"
#include "app/scraper_cli.h"
#include "base/memory.h"

namespace {

// Started with standard output closed, the output file would be opened as
// descriptor 1 and receive the console text. /dev/null takes the place of
// any closed standard descriptor instead.
void KeepStandardDescriptorsTaken() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
}

}  // namespace

int main(int argc, char** argv) {
  KeepStandardDescriptorsTaken();
  velm::KeepPageBuffersInTheHeap();
  // Console text in the user's character set; system messages in the user's language.
  std::setlocale(LC_ALL, "");
  // A reader that goes away must not end the harvest half-way: the console
  // writer sees the failed write and carries on without a display.
  std::signal(SIGPIPE, SIG_IGN);
  velm::app::ConsoleWriter console(STDOUT_FILENO, velm::app::CharsetEncoder(velm::app::LocaleCharset()));
  return velm::app::RunScraperCli(argc, argv, console, {}, velm::app::ScraperInput::OfProcess());
}
