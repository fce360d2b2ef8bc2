// The end of every failure in both programs: whatever a run lets out
// becomes one report of a class name and a message, and the exit code
// kExitFailure. Each program writes the report to its own place with its
// own line end.
#pragma once

#include <functional>
#include <string_view>

#include "app/exit_code.h"

namespace velm::app {

// Writes one failure report, "ClassName: message" on one line.
using FailureWriter = std::function<void(std::string_view className, std::string_view message)>;

// Reports the exception being handled: library exceptions under their own
// class name, exhausted memory as "EOutOfMemory" with `outOfMemoryMessage`,
// other standard exceptions and anything else as "Exception". Call only
// from inside a catch block. A report that fails itself is dropped: with
// memory exhausted it may not fit, and the exit code still tells the
// failure.
void ReportCurrentFailure(std::string_view outOfMemoryMessage, const FailureWriter& write) noexcept;

// Runs `body` (returning an exit code) and reports what it lets out.
template <typename Body>
int RunReportingFailures(Body&& body, std::string_view outOfMemoryMessage,
                         const FailureWriter& write) noexcept {
  try {
    return body();
  } catch (...) {
    ReportCurrentFailure(outOfMemoryMessage, write);
    return kExitFailure;
  }
}

}  // namespace velm::app
