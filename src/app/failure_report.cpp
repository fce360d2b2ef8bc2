/*
 * Turns the exception being handled into one class-name and message report by rethrowing it and
 * sorting it by type.
 */
#include "app/failure_report_internal.h"

#include <exception>
#include <new>

#include "base/exception.h"

namespace velm::app {

void ReportCurrentFailure(std::string_view outOfMemoryMessage, const FailureWriter& write) noexcept {
  try {
    try {
      // With no exception being handled, this rethrow calls std::terminate.
      throw;
    } catch (const Exception& failure) {
      write(failure.ClassName(), failure.Message());
    } catch (const std::bad_alloc&) {
      write("EOutOfMemory", outOfMemoryMessage);
    } catch (const std::exception& failure) {
      write("Exception", failure.what());
    } catch (...) {
      write("Exception", "unknown failure");
    }
  } catch (...) {
  }
}

}  // namespace velm::app
