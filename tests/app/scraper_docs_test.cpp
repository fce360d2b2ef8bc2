// The help text is tested with the program; the man page and the bash
// completion live beside the code as text, and an option added to the table
// without them would go unnoticed until a user looked.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "app/long_options_internal.h"
#include "app/scraper_cli.h"
#include "service/report_service.h"

namespace velm::app {
namespace {

std::string ReadSource(const std::string& path) {
  std::ifstream file(std::string(VELM_SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The man page as a reader sees its words: roff writes a minus sign as "\-"
// and a backslash as "\e".
std::string RoffWords(std::string text) {
  std::string words;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '-' || text[i + 1] == 'e')) {
      words += text[i + 1] == '-' ? '-' : '\\';
      ++i;
    } else {
      words += text[i];
    }
  }
  return words;
}

TEST(ScraperDocumentation, ManPageAndCompletionNameEveryOption) {
  const std::string manPage = RoffWords(ReadSource("man/velmscraper.1.in"));
  const std::string completion = ReadSource("completions/velmscraper.bash");
  for (const std::string_view option : LongOptionNames()) {
    EXPECT_NE(manPage.find(option), std::string::npos) << "man page: " << option;
    EXPECT_NE(completion.find(option), std::string::npos) << "completion: " << option;
  }
  for (const std::string_view item : {"-u", "-p", "-f", "-e", "-q", "-h", "--help", "--version"}) {
    EXPECT_NE(manPage.find(item), std::string::npos) << "man page: " << item;
    EXPECT_NE(completion.find(item), std::string::npos) << "completion: " << item;
  }
  for (const std::string_view item :
       {std::string_view(kReportServiceDefaultEndpoint), std::string_view(kPasswordVariable),
        std::string_view(".partial"), std::string_view("EXIT STATUS")}) {
    EXPECT_NE(manPage.find(item), std::string::npos) << "man page: " << item;
  }
}

}  // namespace
}  // namespace velm::app
