/*
 * Tests RunReportingFailures, which runs a body and returns its exit code unchanged when it
 * returns. When the body throws, the test expects exactly one report of a class name and a
 * message, and then kExitFailure. The library's own exceptions keep their class name and message.
 * std::bad_alloc is reported as EOutOfMemory with the text the caller passes. Other std::exception
 * types appear as Exception with what(), and anything else as Exception with a fixed text.
 */
#include "app/failure_report_internal.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/exception.h"

namespace velm::app {
namespace {

struct Report {
  std::string className;
  std::string message;
};

TEST(FailureReport, EachKindOfFailureBecomesOneReportAndExitCodeOne) {
  struct Case {
    std::function<int()> body;
    std::vector<std::string> report;  // class name and message; empty: none
    int code;
  };
  const Case cases[] = {
      {[] { return kExitSuccess; }, {}, kExitSuccess},
      {[] { return kExitUsage; }, {}, kExitUsage},
      {[]() -> int { throw EDBClient("Mismatch in datapacket.", 16389); },
       {"EDBClient", "Mismatch in datapacket."},
       kExitFailure},
      {[]() -> int { throw Exception("plain"); }, {"Exception", "plain"}, kExitFailure},
      {[]() -> int { throw std::bad_alloc(); }, {"EOutOfMemory", "kein Speicher"}, kExitFailure},
      {[]() -> int { throw std::runtime_error("boom"); }, {"Exception", "boom"}, kExitFailure},
      {[]() -> int { throw 42; }, {"Exception", "unknown failure"}, kExitFailure},
  };
  for (const Case& c : cases) {
    std::vector<Report> reports;
    // The second argument is the text used for bad_alloc; the case list expects it to reach the
    // report unchanged.
    const int code = RunReportingFailures(c.body, "kein Speicher",
                                          [&reports](std::string_view name, std::string_view text) {
                                            reports.push_back({std::string(name), std::string(text)});
                                          });
    EXPECT_EQ(code, c.code);
    if (c.report.empty()) {
      EXPECT_TRUE(reports.empty());
    } else {
      // Stops before reports[0] is read when no report came. It ends the whole test, not only this
      // case.
      ASSERT_EQ(reports.size(), 1u) << c.report[1];
      EXPECT_EQ(reports[0].className, c.report[0]);
      EXPECT_EQ(reports[0].message, c.report[1]);
    }
  }
}

TEST(FailureReport, AReportThatFailsItselfIsDroppedAndTheExitCodeStays) {
  // The report callback throws too, and the test expects nothing to escape and the exit code to
  // stay 1.
  const int code = RunReportingFailures([]() -> int { throw std::runtime_error("first"); }, "out of memory",
                                        [](std::string_view, std::string_view) { throw std::bad_alloc(); });
  EXPECT_EQ(code, kExitFailure);
}

}  // namespace
}  // namespace velm::app
