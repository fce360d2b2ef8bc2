// libxml2 as this library uses it: initialised once, and silent — its own
// error output would reach the console; failures travel as exceptions.
#pragma once

namespace velm {

// Call before any use of libxml2 on the current thread.
void PrepareLibxml();

}  // namespace velm
