// The SOAP converter: builds rpc/encoded SOAP 1.1 request messages from
// calls and turns response messages into results or faults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/option_set.h"
#include "registry/intf_metadata.h"
#include "registry/invoke_context.h"

namespace velm {

// Converter options; the value is the bit position in the set.
enum TSOAPConvertOption : std::uint8_t {
  soSendUntyped = 0,
  soSendMultiRefObj = 1,
  soSendMultiRefArray = 2,
  soTryAllSchema = 3,
  soRootRefNodesToBody = 4,
  soDocument = 5,
  soReturnSuccessForFault = 6,
  soUTF8InHeader = 7,
  soDontSendEmptyNodes = 8,
  soCacheMimeResponse = 9,
  soDontClearOutBoundHeaders = 10,
  soCustomFaultAtDetailsNode = 11,
  soLiteralParams = 12,
  soUTF8EncodeXML = 13,
  soXXXXHdr = 14,
  soFormElementUnqualifed = 15,
  soSOAP12 = 16,
  soDontSendVarArrayType = 17,
};

using TSOAPConvertOptions = TOptionSet<TSOAPConvertOption>;

// SOAP headers of a call. This program sends and registers none.
struct TSOAPHeaderList {
  std::vector<std::string> Headers;
  bool IsEmpty() const { return Headers.empty(); }
  void Clear() { Headers.clear(); }
};

inline constexpr std::string_view kSoap11EnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kSoap12EnvelopeNamespace = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr std::string_view kXmlSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";

class TOPToSoapDomConvert {
 public:
  std::string Name = "Converter1";
  TSOAPConvertOptions Options{soSendMultiRefObj, soTryAllSchema, soRootRefNodesToBody, soCacheMimeResponse,
                              soUTF8EncodeXML};
  std::string Encoding;  // empty: the declaration names no encoding

  // The request message for operation MDA[methodNumber] with the context's
  // arguments, as UTF-8 bytes. Raises ESOAPDomConvertError.
  std::string InvContextToMsg(const TIntfMetaData& intfMetaData, int methodNumber, const TInvContext& context,
                              const TSOAPHeaderList& headers);

  // Reads a response body into the context's result slot, or raises the
  // fault or the decoding failure it holds.
  void ProcessResponse(std::string_view response, const TIntfMetaData& intfMetaData,
                       const TIntfMethEntry& method, TInvContext& context, TSOAPHeaderList& headers);

  // Number text of a Double as it goes on the wire (15 significant digits,
  // "NaN", "INF", "-INF"); never depends on the process locale.
  static std::string FloatToWire(double value);
  // Date-time text as it goes on the wire.
  static std::string DateTimeToWire(const TXSDateTime& value);
  // Base64 with CR LF after every 76 characters.
  static std::string BytesToWire(const TByteDynArray& bytes);
};

}  // namespace velm
