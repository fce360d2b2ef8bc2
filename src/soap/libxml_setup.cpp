#include "soap/libxml_setup.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace velm {
namespace {

void Silent(void*, const char*, ...) {}

}  // namespace

void PrepareLibxml() {
  static const bool initialised = (xmlInitParser(), true);
  (void)initialised;
  // The error handler belongs to the thread, so it is set on every use.
  xmlSetGenericErrorFunc(nullptr, &Silent);
}

}  // namespace velm
