/*
 * Connects the service proxy to the fake service without a network. MemoryTransport passes each
 * request body to its server function and logs the exchange. AnswerSoapRequest, usable as that
 * server, parses the SOAP request and converts its argument elements by the metadata's parameter
 * kinds. It then calls Invoke and wraps the result with ResultXml and SoapResponse. An
 * ERemotableException from the service becomes a SOAP fault, while other failures propagate as
 * exceptions.
 */
#include "support/soap_loopback.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <stdexcept>

#include "base/base64.h"
#include "base/exception.h"
#include "soap/libxml_ptr_internal.h"

namespace velm::testing {
namespace {

xmlNode* FirstElement(xmlNode* node) {
  for (; node != nullptr; node = node->next) {
    if (node->type == XML_ELEMENT_NODE) return node;
  }
  return nullptr;
}

std::string TextOf(xmlNode* node) {
  // xmlNodeGetContent returns the concatenated text of the node and its descendants, freed by
  // XmlCharPtr; a null result reads as empty.
  const XmlCharPtr content(xmlNodeGetContent(node));
  return content ? reinterpret_cast<const char*>(content.get()) : "";
}

bool HasNilAttribute(xmlNode* node) {
  // Matches on the attribute's local name only, so any prefix is accepted.
  for (xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
    if (std::string(reinterpret_cast<const char*>(attr->name)) == "nil") return true;
  }
  return false;
}

const TIntfMethEntry& EntryNamed(const std::string& name) {
  for (const auto& entry : ReportServiceMetaData().MDA) {
    if (entry.Name == name) return entry;
  }
  throw std::runtime_error("unknown operation " + name);
}

std::string ResultXml(const TInvokeResult& result) {
  struct Visitor {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(const std::string& s) const {
      return "<return xsi:type=\"xsd:string\">" + EscapeXml(s) + "</return>";
    }
    std::string operator()(std::int32_t v) const {
      return "<return xsi:type=\"xsd:int\">" + std::to_string(v) + "</return>";
    }
    std::string operator()(bool v) const {
      return std::string("<return xsi:type=\"xsd:boolean\">") + (v ? "true" : "false") + "</return>";
    }
    std::string operator()(double v) const {
      return "<return xsi:type=\"xsd:double\">" + std::to_string(v) + "</return>";
    }
    std::string operator()(const TByteDynArray& bytes) const {
      return "<return xsi:type=\"xsd:base64Binary\">" +
             Base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) +
             "</return>";
    }
    // A date-time result is always written as nil, whatever it holds.
    std::string operator()(const TXSDateTimePtr&) const { return "<return xsi:nil=\"true\"/>"; }
  };
  return std::visit(Visitor{}, result);
}

}  // namespace

void MemoryTransport::Execute(const std::string& request, std::string& response) {
  // The exchange is logged only after server returns, so a server that throws leaves no entry.
  response = server(request);
  exchanges.push_back({SoapAction(), request, response});
}

std::string SoapResponse(const std::string& operation, const std::string& resultXml) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
         "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
         "<NS1:" + operation + "Response xmlns:NS1=\"urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface\">" +
         resultXml + "</NS1:" + operation + "Response></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string SoapFault(const std::string& faultCode, const std::string& faultString) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>" + EscapeXml(faultCode) + "</faultcode><faultstring>" +
         EscapeXml(faultString) + "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string AnswerSoapRequest(TReportServiceInvoker& service, const std::string& request) {
  XmlDocPtr doc(
      xmlReadMemory(request.data(), static_cast<int>(request.size()), nullptr, nullptr, XML_PARSE_NONET));
  if (!doc) throw std::runtime_error("request is not XML");
  xmlNode* envelope = xmlDocGetRootElement(doc.get());
  // The envelope's first element child is taken as the Body and its first element child as the
  // operation, whose local name selects the metadata entry.
  xmlNode* body = FirstElement(envelope->children);
  xmlNode* operation = FirstElement(body->children);
  const std::string name = reinterpret_cast<const char*>(operation->name);
  const TIntfMethEntry& entry = EntryNamed(name);
  // Argument storage that outlives the call.
  std::vector<std::string> texts;
  std::vector<TByteDynArray> arrays;
  // Reserving one slot per parameter keeps push_back from reallocating, so the pointers stored in
  // args stay valid until Invoke returns.
  texts.reserve(entry.Params.size());
  arrays.reserve(entry.Params.size());
  std::vector<TInvokeArg> args;
  xmlNode* child = FirstElement(operation->children);
  // Arguments are matched to parameters by position among the element children, not by element
  // name; too few elements throws, and extra ones are ignored.
  for (const auto& param : entry.Params) {
    if (child == nullptr) throw std::runtime_error("missing argument " + param.Name);
    const std::string text = TextOf(child);
    switch (param.Info->Kind) {
      case TTypeKind::String: texts.push_back(text); args.emplace_back(&texts.back()); break;
      // std::stol throws on non-numeric text, and the result is narrowed to 32 bits.
      case TTypeKind::Integer: args.emplace_back(static_cast<std::int32_t>(std::stol(text))); break;
      // Only the exact text "true" is true; "1" counts as false.
      case TTypeKind::Boolean: args.emplace_back(text == "true"); break;
      case TTypeKind::Single: args.emplace_back(std::stof(text)); break;
      case TTypeKind::Double: args.emplace_back(std::stod(text)); break;
      case TTypeKind::ByteArray: {
        const std::string bytes = Base64Decode(text);
        arrays.emplace_back(bytes.begin(), bytes.end());
        args.emplace_back(&arrays.back());
        break;
      }
      case TTypeKind::DateTime:
        // Only a nil date-time is accepted, and it is passed on as a null pointer.
        if (!HasNilAttribute(child)) throw std::runtime_error("date-time arguments are not served");
        args.emplace_back(static_cast<const TXSDateTime*>(nullptr));
        break;
      case TTypeKind::Interface: throw std::runtime_error("interface argument");
    }
    child = FirstElement(child->next);
  }
  try {
    return SoapResponse(name, ResultXml(service.Invoke(entry, args)));
  } catch (const ERemotableException& fault) {
    // A fault without its own code is reported as SOAP-ENV:Server.
    return SoapFault(fault.FaultCode.empty() ? "SOAP-ENV:Server" : fault.FaultCode, fault.Message());
  }
}

}  // namespace velm::testing
