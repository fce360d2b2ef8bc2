// Request side of the SOAP converter: one rpc/encoded SOAP 1.1 envelope per
// call, built as a libxml2 tree and serialised without formatting.
//
// Namespace prefixes are resolved and declared here rather than by libxml2's
// reconciliation: declarations are made only on the envelope and the body,
// in a fixed order, and generated prefixes count from NS1 in every document.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/base64.h"
#include "base/char_class.h"
#include "base/exception.h"
#include "base/number_text.h"
#include "registry/invokable_registry.h"
#include "soap/libxml_ptr_internal.h"
#include "soap/libxml_setup.h"
#include "soap/soap_converter.h"

namespace velm {
namespace {

constexpr const char* kEnvelopePrefix = "SOAP-ENV";
constexpr const char* kGeneratedPrefixBase = "NS";
// XML options bit of a parameter that is never written to the request.
constexpr std::uint32_t kParamNotSent = 1u << 9;
// Input bytes per Base64 line: 19 groups of three, 76 characters.
constexpr std::size_t kBase64LineBytes = 57;

// The namespace constants are views of string literals, so their data is
// null-terminated as libxml2 needs it.
const char* Terminated(std::string_view literal) { return literal.data(); }

const xmlChar* Xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* Xml(const std::string& text) { return Xml(text.c_str()); }

template <typename T>
T* Created(T* node) {
  if (node == nullptr) throw std::bad_alloc();
  return node;
}

// ---------------------------------------------------------------------------
// Number and text forms

// |value| without overflow for the most negative int.
std::uint32_t Magnitude(int value) {
  return value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}

// Characters below blank other than tab, line feed and carriage return have
// no representation in XML 1.0; a message holding one would be refused by
// the receiver, so the call fails here with the parameter named.
void RejectUnrepresentableCharacters(const std::string& text, const std::string& wireName) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && !IsCharClass(c, kCharXmlSpace)) {
      char code[8];
      const auto result = std::to_chars(code, code + sizeof code, byte, 16);
      throw ESOAPDomConvertError("Das Zeichen #x" + std::string(code, result.ptr) + " im Wert von " + wireName +
                                 " ist in XML nicht zulässig");
    }
  }
}

// Text escaping for the serialiser. UTF-8 passes through as bytes; CR is
// written as a reference because a receiver would otherwise fold CR LF.
int EscapeText(unsigned char* out, int* outLength, const unsigned char* in, int* inLength) {
  int written = 0;
  int consumed = 0;
  for (; consumed < *inLength; ++consumed) {
    const char* replacement = nullptr;
    switch (in[consumed]) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '\r': replacement = "&#13;"; break;
      default: break;
    }
    const int needed = replacement != nullptr ? static_cast<int>(std::strlen(replacement)) : 1;
    if (written + needed > *outLength) break;
    if (replacement != nullptr) {
      std::memcpy(out + written, replacement, static_cast<std::size_t>(needed));
    } else {
      out[written] = in[consumed];
    }
    written += needed;
  }
  *outLength = written;
  *inLength = consumed;
  return written;
}

int AppendToString(void* target, const char* bytes, int length) {
  static_cast<std::string*>(target)->append(bytes, static_cast<std::size_t>(length));
  return length;
}

// ---------------------------------------------------------------------------
// Namespace prefixes

// The nearest declaration of `uri` on `node` or one of its ancestors.
xmlNs* FindDeclaration(xmlNode* node, const xmlChar* uri) {
  for (; node != nullptr && node->type == XML_ELEMENT_NODE; node = node->parent) {
    for (xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next) {
      if (xmlStrEqual(ns->href, uri)) return ns;
    }
  }
  return nullptr;
}

bool PrefixInScope(xmlNode* node, const std::string& prefix) {
  for (; node != nullptr && node->type == XML_ELEMENT_NODE; node = node->parent) {
    for (xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next) {
      if (ns->prefix != nullptr && xmlStrEqual(ns->prefix, Xml(prefix))) return true;
    }
  }
  return false;
}

// The prefix part of "prefix:name" for a declaration; a default-namespace
// declaration has none.
std::string_view PrefixOf(const xmlNs* ns) {
  return ns->prefix != nullptr ? reinterpret_cast<const char*>(ns->prefix) : "";
}

// ---------------------------------------------------------------------------
// The request document

// A parameter type as the type registry names it. The type attribute's
// value is resolved against the document once and reused.
struct ParamType {
  const TTypeInfo* info;
  std::string uri;
  std::string name;
  std::string typeAttribute;  // "prefix:name", empty until first written
};

class RequestDocument {
 public:
  RequestDocument() : doc_(xmlNewDoc(Xml("1.0"))) {
    if (!doc_) throw DOMException("Microsoft MSXML ist nicht installiert");
    AddEnvelope();
    body_ = AddElement(envelope_, "Body", envelopeNs_);
  }

  // The operation element under the body; unqualified when the contract
  // has no namespace.
  xmlNode* AddOperation(const std::string& nameSpace, const std::string& wireName) {
    xmlNs* ns = nameSpace.empty() ? nullptr : Prefix(body_, nameSpace);
    xmlNode* operation = AddElement(body_, wireName.c_str(), ns);
    SetAttribute(body_, Prefix(body_, Terminated(kSoap11EnvelopeNamespace)), "encodingStyle",
                 Terminated(kSoapEncodingNamespace));
    return operation;
  }

  void AddValue(xmlNode* operation, const std::string& wireName, ParamType& type, const TInvokeArg& arg);

  std::string Serialise(const std::string& encoding) const;

 private:
  XmlDocPtr doc_;
  xmlNode* envelope_ = nullptr;
  xmlNode* body_ = nullptr;
  xmlNs* envelopeNs_ = nullptr;
  xmlNs* instanceNs_ = nullptr;
  int prefixCounter_ = 0;

  void AddEnvelope() {
    envelope_ = Created(xmlNewDocNode(doc_.get(), nullptr, Xml("Envelope"), nullptr));
    xmlDocSetRootElement(doc_.get(), envelope_);
    envelopeNs_ = Declare(envelope_, Terminated(kSoap11EnvelopeNamespace), kEnvelopePrefix);
    xmlSetNs(envelope_, envelopeNs_);
    Declare(envelope_, Terminated(kXmlSchemaNamespace), "xsd");
    Declare(envelope_, Terminated(kXmlSchemaInstanceNamespace), "xsi");
    Declare(envelope_, Terminated(kSoapEncodingNamespace), "SOAP-ENC");
  }

  static xmlNs* Declare(xmlNode* node, const char* uri, const char* prefix) {
    return Created(xmlNewNs(node, Xml(uri), Xml(prefix)));
  }

  // Appends a new element; a null namespace leaves it unqualified (libxml2's
  // own child constructor would inherit the parent's namespace instead).
  xmlNode* AddElement(xmlNode* parent, const char* name, xmlNs* ns) {
    xmlNode* element = Created(xmlNewDocNode(doc_.get(), ns, Xml(name), nullptr));
    xmlAddChild(parent, element);
    return element;
  }

  static void SetAttribute(xmlNode* element, xmlNs* ns, const char* name, const char* value) {
    Created(xmlNewNsProp(element, ns, Xml(name), Xml(value)));
  }

  // The text child exists even for an empty value, so that an empty string
  // is written as an element with no content rather than an absent one.
  void AddText(xmlNode* element, const std::string& text) {
    if (text.size() > INT_MAX) {
      throw ESOAPDomConvertError("Der Wert von " + std::string(reinterpret_cast<const char*>(element->name)) +
                                 " ist zu groß für ein XML-Dokument");
    }
    xmlNode* node = Created(xmlNewDocTextLen(doc_.get(), Xml(text), static_cast<int>(text.size())));
    xmlAddChild(element, node);
  }

  // The declaration in scope of `node` for `uri`, else one in scope of the
  // body; else a generated prefix declared on the body.
  xmlNs* Prefix(xmlNode* node, const std::string& uri) { return Prefix(node, uri.c_str()); }
  xmlNs* Prefix(xmlNode* node, const char* uri) {
    if (xmlNs* found = FindDeclaration(node, Xml(uri))) return found;
    if (xmlNs* found = FindDeclaration(body_, Xml(uri))) return found;
    return Declare(body_, uri, NextPrefix().c_str());
  }

  std::string NextPrefix() {
    std::string prefix;
    do {
      prefix = kGeneratedPrefixBase;
      AppendDecimal(prefix, ++prefixCounter_);
    } while (PrefixInScope(body_, prefix));
    return prefix;
  }

  // Declarations are only ever made on the envelope and the body, so every
  // parameter element of a document resolves a namespace alike; the
  // answers are therefore looked up once per document.
  xmlNs* InstanceNamespace(xmlNode* element) {
    if (instanceNs_ == nullptr) instanceNs_ = Prefix(element, Terminated(kXmlSchemaInstanceNamespace));
    return instanceNs_;
  }

  void SetType(xmlNode* element, ParamType& type) {
    if (type.typeAttribute.empty()) {
      type.typeAttribute = PrefixOf(Prefix(element, type.uri));
      if (!type.typeAttribute.empty()) type.typeAttribute += ':';
      type.typeAttribute += type.name;
    }
    SetAttribute(element, InstanceNamespace(element), "type", type.typeAttribute.c_str());
  }

  void SetNil(xmlNode* element) { SetAttribute(element, InstanceNamespace(element), "nil", "true"); }

  void AddTypedText(xmlNode* element, ParamType& type, const std::string& text) {
    SetType(element, type);
    AddText(element, text);
  }
};

[[noreturn]] void RaiseArgumentMismatch(const std::string& wireName, const TTypeInfo& info) {
  throw ESOAPDomConvertError("Das Argument für " + wireName + " fehlt oder ist nicht vom Typ " + info.Name);
}

template <typename T>
const T& ArgAs(const TInvokeArg& arg, const std::string& wireName, const TTypeInfo& info) {
  const T* value = std::get_if<T>(&arg);
  if (value == nullptr) RaiseArgumentMismatch(wireName, info);
  return *value;
}

void RequestDocument::AddValue(xmlNode* operation, const std::string& wireName, ParamType& type,
                               const TInvokeArg& arg) {
  const TTypeInfo& info = *type.info;
  if (info.Kind == TTypeKind::Interface) {
    throw ESOAPDomConvertError("Datentyp von TypeKind: tkInterface wird als Argument für Remote-Aufruf nicht "
                               "unterstützt");
  }
  xmlNode* element = AddElement(operation, wireName.c_str(), nullptr);
  std::string text;
  switch (info.Kind) {
    case TTypeKind::String:
      if (const std::string* value = ArgAs<const std::string*>(arg, wireName, info)) {
        RejectUnrepresentableCharacters(*value, wireName);
        AddTypedText(element, type, *value);
      } else {
        AddTypedText(element, type, text);  // no text and empty text are the same value
      }
      return;
    case TTypeKind::Integer:
      AppendDecimal(text, ArgAs<std::int32_t>(arg, wireName, info));
      break;
    case TTypeKind::Boolean:
      text = ArgAs<bool>(arg, wireName, info) ? "true" : "false";
      break;
    case TTypeKind::Double:
      text = TOPToSoapDomConvert::FloatToWire(ArgAs<double>(arg, wireName, info));
      break;
    case TTypeKind::Single:
      text = TOPToSoapDomConvert::FloatToWire(static_cast<double>(ArgAs<float>(arg, wireName, info)));
      break;
    case TTypeKind::ByteArray: {
      const TByteDynArray* bytes = ArgAs<const TByteDynArray*>(arg, wireName, info);
      if (bytes == nullptr || bytes->empty()) {
        SetNil(element);
        return;
      }
      text = TOPToSoapDomConvert::BytesToWire(*bytes);
      break;
    }
    case TTypeKind::DateTime: {
      const TXSDateTime* value = ArgAs<const TXSDateTime*>(arg, wireName, info);
      if (value == nullptr) {
        SetNil(element);
        return;
      }
      text = TOPToSoapDomConvert::DateTimeToWire(*value);
      break;
    }
    case TTypeKind::Interface:
      break;
  }
  AddTypedText(element, type, text);
}

std::string RequestDocument::Serialise(const std::string& encoding) const {
  std::string message;
  XmlSavePtr save(
      xmlSaveToIO(AppendToString, nullptr, &message, encoding.empty() ? nullptr : encoding.c_str(), 0));
  if (!save) throw DOMException("Die Codierung " + encoding + " wird nicht unterstützt");
  xmlSaveSetEscape(save.get(), EscapeText);
  const long started = xmlSaveDoc(save.get(), doc_.get());
  const int finished = xmlSaveClose(save.release());
  if (started < 0 || finished < 0) throw std::bad_alloc();
  return message;
}

// ---------------------------------------------------------------------------
// Registry data of one call

// Type registry entries of the call's parameter types, each looked up once.
class ParamTypes {
 public:
  ParamType& Of(const TTypeInfo* info) {
    for (ParamType& known : types_) {
      if (known.info == info) return known;
    }
    ParamType type{info, {}, {}, {}};
    if (info == nullptr || !RemTypeRegistry().InfoToURI(info, type.uri, type.name)) {
      throw ESOAPDomConvertError(std::string("Typ ") + (info != nullptr ? info->Name : "") +
                                 " ist nicht registriert");
    }
    return types_.emplace_back(std::move(type));
  }

 private:
  std::vector<ParamType> types_;
};

const TIntfMethEntry& OperationEntry(const TIntfMetaData& intfMD, int methNum) {
  if (methNum < 0 || static_cast<std::size_t>(methNum) >= intfMD.MDA.size()) {
    throw ESOAPDomConvertError("Die Methode Nr. " + std::to_string(methNum) + " gibt es in " + intfMD.Name +
                               " nicht");
  }
  return intfMD.MDA[static_cast<std::size_t>(methNum)];
}

void AddParameters(RequestDocument& request, xmlNode* operation, const TIntfMetaData& intfMD,
                   const TIntfMethEntry& method, const TInvContext& con) {
  ParamTypes types;
  std::string wireName, nameSpace;
  std::uint32_t xmlOptions = 0;
  for (std::size_t i = 0; i < method.Params.size(); ++i) {
    const TIntfParamEntry& param = method.Params[i];
    InvRegistry().GetParamInfo(intfMD.Info, method.Name, param.Name, wireName, nameSpace, xmlOptions);
    if ((param.Flags & pfOut) != 0 || (xmlOptions & kParamNotSent) != 0) continue;
    ParamType& type = types.Of(param.Info);
    if (i >= con.Args.size()) RaiseArgumentMismatch(wireName, *param.Info);
    request.AddValue(operation, wireName, type, con.Args[i]);
  }
}

}  // namespace

std::string TOPToSoapDomConvert::InvContextToMsg(const TIntfMetaData& intfMetaData, int methodNumber,
                                                 const TInvContext& context, const TSOAPHeaderList& headers) {
  const TIntfMethEntry& method = OperationEntry(intfMetaData, methodNumber);
  // Header classes are neither registered nor sent by this program; a
  // header that cannot be written must not vanish from the call unnoticed.
  if (!headers.IsEmpty()) throw ESOAPDomConvertError("SOAP-Header können nicht gesendet werden");
  PrepareLibxml();
  RequestDocument request;
  const TInvokableClassRegistry& registry = InvRegistry();
  xmlNode* operation = request.AddOperation(registry.GetNamespaceByGUID(intfMetaData.IID),
                                            registry.GetMethExternalName(intfMetaData.Info, method.Name));
  AddParameters(request, operation, intfMetaData, method, context);
  return request.Serialise(Encoding);
}

std::string TOPToSoapDomConvert::FloatToWire(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 15);
  return std::string(digits, result.ptr);
}

std::string TOPToSoapDomConvert::DateTimeToWire(const TXSDateTime& value) {
  std::string text;
  text.reserve(32 + value.FractionalSeconds.size());
  if (value.Year < 0) text += '-';
  AppendZeroPadded(text, Magnitude(value.Year), 4);
  text += '-';
  AppendZeroPadded(text, Magnitude(value.Month), 2);
  text += '-';
  AppendZeroPadded(text, Magnitude(value.Day), 2);
  text += 'T';
  AppendZeroPadded(text, Magnitude(value.Hour), 2);
  text += ':';
  AppendZeroPadded(text, Magnitude(value.Minute), 2);
  text += ':';
  AppendZeroPadded(text, Magnitude(value.Second), 2);
  if (!value.FractionalSeconds.empty()) {
    if (value.FractionalSeconds.front() != '.') text += '.';
    text += value.FractionalSeconds;
  }
  if (value.HourOffset == 0 && value.MinuteOffset == 0) {
    text += 'Z';
    return text;
  }
  const bool negative = value.NegativeOffset || value.HourOffset < 0 || value.MinuteOffset < 0;
  text += negative ? '-' : '+';
  AppendZeroPadded(text, Magnitude(value.HourOffset), 2);
  text += ':';
  AppendZeroPadded(text, Magnitude(value.MinuteOffset), 2);
  return text;
}

std::string TOPToSoapDomConvert::BytesToWire(const TByteDynArray& bytes) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t fullLines = all.size() / kBase64LineBytes;
  std::string text;
  text.reserve((all.size() + 2) / 3 * 4 + fullLines * 2);
  std::size_t at = 0;
  for (; at + kBase64LineBytes <= all.size(); at += kBase64LineBytes) {
    Base64EncodeAppend(all.substr(at, kBase64LineBytes), text);
    text += "\r\n";
  }
  if (at < all.size()) Base64EncodeAppend(all.substr(at), text);
  return text;
}

}  // namespace velm
