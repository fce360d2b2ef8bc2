// Owning pointers for what libxml2 hands out, each released with its own
// free function.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <memory>

namespace velm {

// One stateless deleter serves every alias below: overload resolution on the pointer type picks
// the matching libxml2 release function, and it adds no size to the pointer.
struct XmlRelease {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
  void operator()(xmlChar* text) const { xmlFree(text); }
  void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
  void operator()(xmlOutputBuffer* out) const { xmlOutputBufferClose(out); }
  // xmlSaveClose also flushes pending output, so a caller that needs its result releases the
  // pointer and closes explicitly.
  void operator()(xmlSaveCtxt* save) const { xmlSaveClose(save); }
};

using XmlDocPtr = std::unique_ptr<xmlDoc, XmlRelease>;
using XmlCharPtr = std::unique_ptr<xmlChar, XmlRelease>;
using XmlParserPtr = std::unique_ptr<xmlParserCtxt, XmlRelease>;
using XmlBufferPtr = std::unique_ptr<xmlBuffer, XmlRelease>;
using XmlOutputPtr = std::unique_ptr<xmlOutputBuffer, XmlRelease>;
using XmlSavePtr = std::unique_ptr<xmlSaveCtxt, XmlRelease>;

}  // namespace velm
