// The response side of the SOAP converter: parses a response body with
// libxml2, checks the envelope and turns the response element into the
// call's result or into the fault the service answered with.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/char_class.h"
#include "base/exception.h"
#include "base/peer_text.h"
#include "base/text.h"
#include "base/word_scan.h"
#include "http/http_req_resp.h"
#include "registry/invokable_registry.h"
#include "soap/libxml_ptr_internal.h"
#include "soap/libxml_setup.h"
#include "soap/parse_error_source_internal.h"
#include "soap/soap_converter.h"

namespace velm {
namespace {

// Hostile bodies must not exhaust memory; a real page is a few hundred KiB.
// The transport already refuses more; this holds for any other caller.
constexpr std::size_t kMaxResponseBytes = kMaxResponseBodyBytes;
// No XML_PARSE_NOENT (entities stay unexpanded), no DTD loading, and no
// XML_PARSE_HUGE, so libxml2's depth and text-size limits stay in force.
constexpr int kParseOptions =
    XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

constexpr char kInvalidResponse[] = "Ungültige SOAP-Antwort";
constexpr char kInvalidRequest[] = "Ungültige SOAP-Anforderung";

// ---------------------------------------------------------------------------
// Small accessors

std::string_view View(const xmlChar* text) {
  return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

std::string TakeXmlString(xmlChar* text) {
  const XmlCharPtr owner(text);
  return std::string(View(text));
}

bool IsElement(const xmlNode* node) { return node->type == XML_ELEMENT_NODE; }

// An undeclared prefix leaves libxml2 with the whole qualified name, so the
// local name is cut at the first colon here rather than taken as is.
std::string_view LocalName(const xmlNode* node) {
  const std::string_view name = View(node->name);
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string QualifiedName(const xmlNode* node) {
  std::string name;
  if (node->ns != nullptr && node->ns->prefix != nullptr) {
    name = View(node->ns->prefix);
    name += ':';
  }
  name += View(node->name);
  return name;
}

std::string_view NamespaceOf(const xmlNode* node) {
  return node->ns == nullptr ? std::string_view() : View(node->ns->href);
}

std::string AttributeValue(const xmlAttr* attribute) {
  return TakeXmlString(xmlNodeListGetString(attribute->doc, attribute->children, 1));
}

// The attribute whose qualified name is exactly `name`: unprefixed, so in no
// namespace.
const xmlAttr* PlainAttribute(const xmlNode* element, std::string_view name) {
  for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    if (attribute->ns == nullptr && View(attribute->name) == name) return attribute;
  }
  return nullptr;
}

const xmlAttr* NamespacedAttribute(const xmlNode* element, std::string_view nameSpace, std::string_view name) {
  for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    if (attribute->ns != nullptr && View(attribute->ns->href) == nameSpace && View(attribute->name) == name) {
      return attribute;
    }
  }
  return nullptr;
}

const xmlNode* FirstElementFrom(const xmlNode* node) {
  for (; node != nullptr; node = node->next) {
    if (IsElement(node)) return node;
  }
  return nullptr;
}

const xmlNode* FirstElementChild(const xmlNode* node) { return FirstElementFrom(node->children); }
const xmlNode* NextElementSibling(const xmlNode* node) { return FirstElementFrom(node->next); }

// The element's serialisation, start tag to end tag, as UTF-8 (an explicit
// encoding keeps libxml2 from turning non-ASCII text into character refs).
std::string XmlText(const xmlNode* node) {
  const XmlOutputPtr out(xmlAllocOutputBuffer(nullptr));
  if (!out) throw std::bad_alloc();
  xmlNodeDumpOutput(out.get(), node->doc, const_cast<xmlNode*>(node), 0, 0, "UTF-8");
  xmlOutputBufferFlush(out.get());
  return std::string(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out.get())),
                     xmlOutputBufferGetSize(out.get()));
}

bool IsTrueText(std::string_view text) { return text == "1" || EqualsIgnoreAsciiCase(text, "true"); }

// ---------------------------------------------------------------------------
// Parse failures

[[noreturn]] void RaiseParseError(std::string_view reason, int line, std::string_view body) {
  // The reason may name the peer's elements; both parts are the peer's text.
  std::string message = QuotePeerText(reason);
  message += "\r\nZeile: ";
  message += std::to_string(line);
  message += "\r\n";
  message += ControlsAsQuestionMarks(QuoteSourceLine(body, line));
  throw EDOMParseError(std::move(message));
}

// The first error the parser reported; libxml2 may report more after it.
struct ParseFailure {
  bool failed = false;
  std::string reason;
  int line = 0;
};

ParseFailure& FailureOf(void* context) {
  return *static_cast<ParseFailure*>(static_cast<xmlParserCtxt*>(context)->_private);
}

void RecordFailure(ParseFailure& failure, std::string_view reason, int line) {
  if (failure.failed) return;
  failure.failed = true;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.remove_suffix(1);
  failure.reason = reason;
  failure.line = line;
}

// Namespace errors (an undeclared prefix) leave the document usable; every
// other error, including libxml2's size limits that do not clear
// wellFormed, fails the parse so that nothing is silently cut off.
void OnParserError(void* context, const xmlError& error) {
  if (error.level < XML_ERR_ERROR || error.domain == XML_FROM_NAMESPACE) return;
  RecordFailure(FailureOf(context), error.message == nullptr ? "XML error" : error.message, error.line);
}

// A SOAP message must not carry a document type declaration; refusing it
// outright keeps entity declarations (billion laughs, external entities)
// from ever being read.
void RefuseDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxt*>(context);
  RecordFailure(FailureOf(context), "Document type declarations are not allowed in a SOAP message",
                ctxt->input != nullptr ? ctxt->input->line : 1);
  xmlStopParser(ctxt);
}

XmlDocPtr ParseBody(std::string_view body) {
  PrepareLibxml();
  if (body.size() > kMaxResponseBytes) {
    RaiseParseError("Document is larger than 256 MiB", 1, body.substr(0, 1024));
  }
  // libxml2 makes no context for an empty buffer; report it as the parser does.
  if (body.empty()) RaiseParseError("Document is empty", 1, body);

  const XmlParserPtr ctxt(xmlCreateMemoryParserCtxt(body.data(), static_cast<int>(body.size())));
  if (!ctxt || ctxt->sax == nullptr) throw std::bad_alloc();
  ParseFailure failure;
  ctxt->_private = &failure;
  // The generic lambda fits both the older and the const-qualified signature.
  ctxt->sax->serror = [](void* context, auto error) { OnParserError(context, *error); };
  ctxt->sax->internalSubset = RefuseDoctype;
  xmlCtxtUseOptions(ctxt.get(), kParseOptions);
  xmlParseDocument(ctxt.get());

  XmlDocPtr doc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  if (!failure.failed && !ctxt->wellFormed) RecordFailure(failure, "XML document is not well-formed", 1);
  if (failure.failed) RaiseParseError(failure.reason, failure.line, body);
  if (!doc) throw std::bad_alloc();
  return doc;
}

// ---------------------------------------------------------------------------
// Reference table and white space

// Elements carrying an "id" attribute, under "#" + its value, as href
// attributes name them.
using ReferenceTable = std::unordered_map<std::string, const xmlNode*>;

bool IsBlankText(const xmlNode* node) {
  if (node->type != XML_TEXT_NODE) return false;
  for (const xmlChar* c = node->content; c != nullptr && *c != 0; ++c) {
    if (!IsCharClass(static_cast<char>(*c), kCharXmlSpace)) return false;
  }
  return true;
}

// The next node in document order after `node` and its subtree.
xmlNode* NextOutside(xmlNode* node) {
  while (node->next == nullptr) {
    node = node->parent;
    if (node == nullptr || node->type == XML_DOCUMENT_NODE) return nullptr;
  }
  return node->next;
}

void AddReference(ReferenceTable& references, const xmlNode* element) {
  const xmlAttr* id = PlainAttribute(element, "id");
  if (id == nullptr) return;
  std::string key = "#";
  key += AttributeValue(id);
  if (!references.emplace(std::move(key), element).second) {
    throw EListError("Duplikate nicht zulässig");
  }
}

// One walk over the whole document: drops the text nodes that hold only
// white space (libxml2's NOBLANKS keeps some of them, e.g. in an otherwise
// empty element) and fills the reference table.
ReferenceTable PrepareDocument(xmlDoc* doc) {
  ReferenceTable references;
  xmlNode* node = doc->children;
  while (node != nullptr) {
    if (IsBlankText(node)) {
      xmlNode* next = NextOutside(node);
      xmlUnlinkNode(node);
      xmlFreeNode(node);
      node = next;
      continue;
    }
    if (IsElement(node)) AddReference(references, node);
    node = IsElement(node) && node->children != nullptr ? node->children : NextOutside(node);
  }
  return references;
}

// ---------------------------------------------------------------------------
// Element texts and scalar values

// The text of an element that may hold nothing but one text or CDATA node.
std::string_view SingleText(const xmlNode* element) {
  const xmlNode* child = element->children;
  if (child == nullptr) return {};
  if (child->next == nullptr && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)) {
    return View(child->content);
  }
  throw EXMLDocError("Element \"" + QuotePeerText(QualifiedName(element)) +
                     "\" enthält keinen einzelnen Textknoten");
}

// The text of a scalar value: its only text child, or else the XML text of
// whatever the element holds.
std::string ScalarText(const xmlNode* element) {
  const xmlNode* child = element->children;
  if (child == nullptr) return {};
  if (child->next == nullptr && child->type == XML_TEXT_NODE) return std::string(View(child->content));
  std::string joined;
  for (; child != nullptr; child = child->next) joined += XmlText(child);
  return joined;
}

// Scalar texts come from libxml2's null-terminated strings, so they hold no
// NUL and every byte up to blank is a control or blank.
std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && IsCharClass(text.front(), kCharControlSpace)) text.remove_prefix(1);
  while (!text.empty() && IsCharClass(text.back(), kCharControlSpace)) text.remove_suffix(1);
  return text;
}

bool IsNil(const xmlNode* element) {
  for (const char* name : {"nil", "NULL"}) {
    if (const xmlAttr* attribute = NamespacedAttribute(element, kXmlSchemaInstanceNamespace, name)) {
      if (IsTrueText(AttributeValue(attribute))) return true;
    }
  }
  return false;
}

int DigitValue(char c, int base) {
  int value = 99;
  if (IsDigit(c))
    value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// Optional sign, then decimal digits or hexadecimal digits after "$", "x",
// "X", "0x" or "0X"; the signed value must fit 32 bits.
std::int32_t ParseWireInteger(std::string_view text) {
  const auto invalid = [&] {
    return EConvertError("'" + QuotePeerText(text) + "' ist kein gültiger Integerwert");
  };
  std::string_view digits = text;
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  int base = 10;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.starts_with('$') || digits.starts_with('x') || digits.starts_with('X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) throw invalid();
  const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
  std::int64_t value = 0;
  for (const char c : digits) {
    const int digit = DigitValue(c, base);
    if (digit < 0) throw invalid();
    value = value * base + digit;
    if (value > limit) throw invalid();
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

double ParseWireDouble(std::string_view text) {
  if (EqualsIgnoreAsciiCase(text, "NaN")) return std::numeric_limits<double>::quiet_NaN();
  if (EqualsIgnoreAsciiCase(text, "INF")) return std::numeric_limits<double>::infinity();
  if (EqualsIgnoreAsciiCase(text, "-INF")) return -std::numeric_limits<double>::infinity();
  // from_chars takes no '+', but would take "inf", "nan" and "infinity"
  // spelled in other ways, so the text must start like a number.
  const std::string_view number = text.starts_with('+') ? text.substr(1) : text;
  const std::string_view unsignedPart = text.starts_with('-') ? text.substr(1) : number;
  const bool startsLikeNumber =
      !unsignedPart.empty() && (unsignedPart.front() == '.' || IsDigit(unsignedPart.front()));
  double value = 0;
  if (startsLikeNumber) {
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc() && end == number.data() + number.size()) return value;
  }
  throw EConvertError("'" + QuotePeerText(text) + "' ist kein gültiger Gleitkommawert");
}

bool ParseWireBoolean(std::string_view text) {
  if (text.empty() || text == "0" || EqualsIgnoreAsciiCase(text, "false")) return false;
  if (IsTrueText(text)) return true;
  throw EConvertError("'" + QuotePeerText(text) + "' ist kein gültiger Boolescher Wert");
}

// The low byte of every UTF-16 code unit of a UTF-8 text.
std::string LowBytesOfUtf16Units(std::string_view utf8) {
  std::string lowBytes;
  lowBytes.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = 0;
    const char32_t code = DecodeUtf8(utf8.data() + at, utf8.size() - at, length);
    at += length;
    if (code > 0xFFFF) {
      const char32_t offset = code - 0x10000;
      lowBytes += static_cast<char>((0xD800 + (offset >> 10)) & 0xFF);
      lowBytes += static_cast<char>((0xDC00 + (offset & 0x3FF)) & 0xFF);
    } else {
      lowBytes += static_cast<char>(code & 0xFF);
    }
  }
  return lowBytes;
}

// Base64 text of a byte array. Its characters count as UTF-16 code units
// whose low 8 bits are looked up in the alphabet, so text outside ASCII is
// first brought to those units.
TByteDynArray DecodeBase64Text(std::string_view utf8) {
  std::string lowBytes;
  const std::string_view text = IsAscii(utf8) ? utf8 : (lowBytes = LowBytesOfUtf16Units(utf8));
  // Decoded straight into the array: a page's payload is not copied again.
  TByteDynArray bytes(Base64DecodedBound(text.size()));
  bytes.resize(Base64DecodeInto(text, reinterpret_cast<char*>(bytes.data())));
  return bytes;
}

// ---------------------------------------------------------------------------
// The envelope, its header and body

class ResponseReader {
 public:
  ResponseReader(const TIntfMetaData& intf, const TIntfMethEntry& method, TInvContext& context,
                 const ReferenceTable& references)
      : intf_(intf), method_(method), context_(context), references_(references) {}

  void ReadEnvelope(const xmlNode* envelope) const {
    CheckEnvelope(envelope);
    bool seenHeader = false;
    bool seenBody = false;
    for (const xmlNode* child = envelope->children; child != nullptr; child = child->next) {
      if (!IsElement(child)) continue;
      const std::string_view name = LocalName(child);
      if (name == "Header") {
        if (std::exchange(seenHeader, true)) throw ESOAPDomConvertError(kInvalidResponse);
        CheckHeaders(child);
      } else if (name == "Body") {
        if (std::exchange(seenBody, true)) throw ESOAPDomConvertError(kInvalidResponse);
        ReadBody(child);
      }
    }
  }

 private:
  const TIntfMetaData& intf_;
  const TIntfMethEntry& method_;
  TInvContext& context_;
  const ReferenceTable& references_;

  static void CheckEnvelope(const xmlNode* envelope) {
    if (envelope == nullptr) throw ESOAPDomConvertError(kInvalidResponse);
    const std::string_view nameSpace = NamespaceOf(envelope);
    const std::string_view name = LocalName(envelope);
    const bool soapNamespace = nameSpace == kSoap11EnvelopeNamespace || nameSpace == kSoap12EnvelopeNamespace;
    if (name != "Envelope" || !soapNamespace) {
      throw ESOAPDomConvertError("Dokumentelement " + std::string(kSoap11EnvelopeNamespace) +
                                 ":Envelope erwartet, " + QuotePeerText(nameSpace) + ":" +
                                 QuotePeerText(name) + " gefunden");
    }
    if (envelope->children == nullptr) throw ESOAPDomConvertError(kInvalidRequest);
  }

  // No header types or handlers are registered, so a header the sender
  // insists on being understood can only be refused.
  static void CheckHeaders(const xmlNode* header) {
    for (const xmlNode* entry = header->children; entry != nullptr; entry = entry->next) {
      if (!IsElement(entry)) continue;
      const xmlAttr* mustUnderstand = PlainAttribute(entry, "mustUnderstand");
      if (mustUnderstand != nullptr && IsTrueText(AttributeValue(mustUnderstand))) {
        ERemotableException error("SOAP-Header " + QuotePeerText(LocalName(entry)) +
                                  " mit Attribut 'mustUnderstand' true wurde nicht behandelt");
        error.FaultCode = "MustUnderstand";
        throw error;
      }
    }
  }

  void ReadBody(const xmlNode* body) const {
    const xmlNode* response = FirstElementChild(body);
    if (response == nullptr) return;
    if (LocalName(response) == "Fault") {
      RaiseFault(response);
    } else {
      DecodeResult(response);
    }
  }

  // The result element fills the result slot. An element named after a
  // parameter is decoded like a value of that parameter (each at most once),
  // so a malformed one fails as it would in a parameter's slot; every
  // parameter of a call is an input, so the value itself is dropped.
  void DecodeResult(const xmlNode* response) const {
    const xmlNode* result = nullptr;
    if (method_.ResultInfo != nullptr) {
      result = FindResultElement(response);
      if (result == nullptr && !IsObjectType(*method_.ResultInfo)) {
        throw ESOAPDomConvertError(
            "SOAP-Antwortpaket: Rückgabe der Elementübereinstimmungsfunktion nicht gefunden, \"" +
            QuotePeerText(XmlText(response)) + "\" erhalten");
      }
    }
    std::vector<bool> decoded(method_.Params.size(), false);
    for (const xmlNode* child = FirstElementChild(response); child != nullptr; child = NextElementSibling(child)) {
      if (child == result) {
        context_.Result = ConvertSoapToNativeData(*method_.ResultInfo, result);
        continue;
      }
      DecodeParameterElement(child, decoded);
    }
  }

  void DecodeParameterElement(const xmlNode* element, std::vector<bool>& decoded) const {
    const std::string_view name = LocalName(element);
    for (std::size_t i = 0; i < method_.Params.size(); ++i) {
      const TIntfParamEntry& param = method_.Params[i];
      if (decoded[i] || IsObjectType(*param.Info)) continue;
      if (InvRegistry().GetParamExternalName(intf_.Info, method_.Name, param.Name) != name) continue;
      decoded[i] = true;
      [[maybe_unused]] const TInvokeResult dropped = ConvertSoapToNativeData(*param.Info, element);
      return;
    }
  }

  static bool IsObjectType(const TTypeInfo& type) {
    return type.Kind == TTypeKind::DateTime || type.Kind == TTypeKind::Interface;
  }

  std::vector<std::string> ReturnNames() const {
    std::vector<std::string> names;
    const std::string list = InvRegistry().GetReturnParamNames(intf_.Info);
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t end = std::min(list.find_first_of(";,", start), list.size());
      if (end > start) names.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return names;
  }

  // A single child is the result whatever its name; among several, the
  // first with one of the registered return names wins.
  const xmlNode* FindResultElement(const xmlNode* response) const {
    const xmlNode* first = FirstElementChild(response);
    if (first == nullptr) return nullptr;
    const xmlNode* second = first->next;
    while (second != nullptr && !IsElement(second)) second = second->next;
    if (second == nullptr) return first;
    const std::vector<std::string> names = ReturnNames();
    for (const xmlNode* child = first; child != nullptr; child = child->next) {
      if (!IsElement(child)) continue;
      const std::string_view name = LocalName(child);
      const bool matches = std::any_of(names.begin(), names.end(),
                                       [&](const std::string& candidate) { return EqualsIgnoreCase(name, candidate); });
      if (matches) return child;
    }
    return nullptr;
  }

  const xmlNode* Dereference(const xmlNode* element) const {
    const xmlAttr* href = PlainAttribute(element, "href");
    if (href == nullptr) return element;
    const std::string target = AttributeValue(href);
    if (target.empty()) return element;
    const auto found = references_.find(target);
    return found == references_.end() ? element : found->second;
  }

  TInvokeResult ConvertSoapToNativeData(const TTypeInfo& type, const xmlNode* element) const {
    element = Dereference(element);
    switch (type.Kind) {
      case TTypeKind::ByteArray:
        return DecodeBase64Text(SingleText(element));
      case TTypeKind::Integer:
        return ParseWireInteger(IsNil(element) ? std::string_view("0") : TrimControls(ScalarText(element)));
      case TTypeKind::Boolean: return !IsNil(element) && ParseWireBoolean(TrimControls(ScalarText(element)));
      case TTypeKind::Double:
      case TTypeKind::Single:
        return ParseWireDouble(IsNil(element) ? std::string_view("0") : TrimControls(ScalarText(element)));
      case TTypeKind::String:
        return IsNil(element) ? std::string() : ScalarText(element);
      case TTypeKind::DateTime:
      case TTypeKind::Interface:
        break;
    }
    throw ESOAPDomConvertError(std::string("Ergebnistyp ") + type.Name + " wird nicht unterstützt");
  }

  [[noreturn]] static void RaiseFault(const xmlNode* fault) {
    const xmlNode* faultCode = nullptr;
    const xmlNode* faultString = nullptr;
    const xmlNode* faultActor = nullptr;
    const xmlNode* detail = nullptr;
    for (const xmlNode* child = fault->children; child != nullptr; child = child->next) {
      if (!IsElement(child)) continue;
      const std::string_view name = LocalName(child);
      if (EqualsIgnoreCase(name, "faultcode")) faultCode = child;
      else if (EqualsIgnoreCase(name, "faultstring")) faultString = child;
      else if (EqualsIgnoreCase(name, "faultactor")) faultActor = child;
      else if (EqualsIgnoreCase(name, "detail")) detail = child;
    }
    // The message is the peer's text as a whole, so it is quoted like any.
    std::string message = faultString != nullptr ? std::string(SingleText(faultString)) : std::string();
    if (message.empty()) message = XmlText(detail != nullptr ? detail : fault);
    ERemotableException error(QuotePeerText(message));
    if (faultActor != nullptr) error.FaultActor = TakeXmlString(xmlNodeGetContent(faultActor));
    if (faultCode != nullptr) error.FaultCode = TakeXmlString(xmlNodeGetContent(faultCode));
    if (detail != nullptr) error.FaultDetail = XmlText(detail);
    throw error;
  }
};

}  // namespace

void TOPToSoapDomConvert::ProcessResponse(std::string_view response, const TIntfMetaData& intfMetaData,
                                          const TIntfMethEntry& method, TInvContext& context,
                                          TSOAPHeaderList& /*headers: no header types are registered*/) {
  const XmlDocPtr doc = ParseBody(response);
  const ReferenceTable references = PrepareDocument(doc.get());
  const ResponseReader reader(intfMetaData, method, context, references);
  reader.ReadEnvelope(xmlDocGetRootElement(doc.get()));
}

}  // namespace velm
