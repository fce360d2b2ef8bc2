/*
 * Builds the payloads a fake report service returns, and the fake itself. Packet builders assemble
 * text, EscapeXml escapes inserted values, and EncodePayload turns packet text into wire bytes
 * through Windows-1252 and EncodeBytes. FakeReportService::Invoke records each call as rendered
 * text before answering. ArgOf reads an argument back by finding its position in the service
 * metadata. Answers come from an override callback when one is set, otherwise from the dataTypes
 * and sessionId fields.
 */
#include "support/fake_report_service.h"

#include <zlib.h>

#include <stdexcept>

#include "base/base64.h"
#include "base/text.h"

namespace velm::testing {


// Line breaks become numeric character references so they survive inside attribute values, where a
// parser would otherwise normalize them to spaces; all other characters, non-ASCII bytes included,
// are copied unchanged.
std::string EscapeXml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\r': out += "&#013;"; break;
      case '\n': out += "&#010;"; break;
      default: out += c; break;
    }
  }
  return out;
}

namespace {

// Doubles and floats go through std::to_string, so 1.5 becomes "1.500000", and a null date-time
// pointer becomes "nil".
std::string Render(const TInvokeArg& arg) {
  struct Visitor {
    std::string operator()(const std::string* s) const { return *s; }
    std::string operator()(std::int32_t v) const { return std::to_string(v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(double v) const { return std::to_string(v); }
    std::string operator()(float v) const { return std::to_string(v); }
    std::string operator()(const TByteDynArray* b) const {
      return Base64Encode(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
    }
    std::string operator()(const TXSDateTime* d) const {
      return d == nullptr ? "nil" : std::to_string(d->Year) + "-" + std::to_string(d->Month) + "-" + std::to_string(d->Day);
    }
  };
  return std::visit(Visitor{}, arg);
}

// The parameter's position in the method entry indexes call.args, so the recorded arguments must
// be in declaration order.
std::string ArgNamed(const TIntfMethEntry& method, const RecordedCall& call, std::string_view name) {
  for (std::size_t i = 0; i < method.Params.size(); ++i) {
    if (method.Params[i].Name == name) return call.args[i];
  }
  throw std::logic_error("no parameter " + std::string(name));
}

}  // namespace

TByteDynArray EncodeBytes(std::string_view bytes) {
  // compressBound gives the worst-case output size; compress2 overwrites size with the actual
  // length, which the resize below trims to.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string compressed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  compressed.resize(size);
  const std::string base64 = Base64Encode(compressed);
  TByteDynArray out;
  // Splits the Base64 text into 76-character lines joined by CR LF with none after the last; 200
  // characters give lines of 76, 76 and 48 with two line breaks.
  for (std::size_t i = 0; i < base64.size(); i += 76) {
    if (i > 0) {
      out.push_back('\r');
      out.push_back('\n');
    }
    const std::string_view line = std::string_view(base64).substr(i, 76);
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

TByteDynArray EncodePayload(std::string_view packetText) { return EncodeBytes(Utf8ToCp1252(packetText)); }

std::string LoginPacket(std::string_view sessionId) {
  return "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
         "<FIELD attrname=\"SESSIONID\" fieldtype=\"string\" WIDTH=\"40\"/>"
         "<FIELD attrname=\"USERNAME\" fieldtype=\"string\" WIDTH=\"60\"/></FIELDS><PARAMS/></METADATA>"
         "<ROWDATA><ROW SESSIONID=\"" + EscapeXml(sessionId) + "\" USERNAME=\"Jürgen Müller\"/></ROWDATA></DATAPACKET>";
}

std::string LookupPacket(const std::vector<std::string>& values) {
  std::string text =
      "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"LOOKUP_ID\" fieldtype=\"i4\"/>"
      "<FIELD attrname=\"LOOKUP_VALUE\" fieldtype=\"string\" WIDTH=\"50\"/></FIELDS><PARAMS/></METADATA><ROWDATA>";
  int id = 1;
  for (const auto& value : values) {
    text += "<ROW LOOKUP_ID=\"" + std::to_string(id++) + "\" LOOKUP_VALUE=\"" + EscapeXml(value) + "\"/>";
  }
  return text + "</ROWDATA></DATAPACKET>";
}

std::string ReportPage(std::string_view dataType, int firstRow, int lastRow) {
  std::string text =
      "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"DEFECT_NO\" fieldtype=\"i4\"/>"
      "<FIELD attrname=\"DATA_TYPE\" fieldtype=\"string\" WIDTH=\"50\"/>"
      "<FIELD attrname=\"TITLE\" fieldtype=\"string\" WIDTH=\"200\"/>"
      "<FIELD attrname=\"DESCRIPTION\" fieldtype=\"string\" WIDTH=\"2000\"/></FIELDS>"
      "<PARAMS/></METADATA>";
  // An empty range yields a self-closing ROWDATA element.
  if (firstRow > lastRow) return text + "<ROWDATA/></DATAPACKET>";
  text += "<ROWDATA>";
  // Each row takes its number as DEFECT_NO; TITLE and DESCRIPTION are fixed texts with non-ASCII
  // letters and already-escaped references, which a reader of the page must decode.
  for (int row = firstRow; row <= lastRow; ++row) {
    text += "<ROW DEFECT_NO=\"" + std::to_string(row) + "\" DATA_TYPE=\"" + EscapeXml(dataType) + "\" TITLE=\"Größe " +
            std::to_string(row) + " &amp; café\" DESCRIPTION=\"Zeile 1&#013;&#010;Zeile 2 &quot;ok&quot;\"/>";
  }
  return text + "</ROWDATA></DATAPACKET>";
}

std::string ArgOf(const RecordedCall& call, std::string_view name) {
  // An operation missing from the metadata throws std::logic_error here, as an unknown parameter
  // does in ArgNamed.
  for (const auto& method : ReportServiceMetaData().MDA) {
    if (method.Name == call.operation) return ArgNamed(method, call, name);
  }
  throw std::logic_error("no operation " + call.operation);
}

std::vector<std::string> FakeReportService::Operations() const {
  std::vector<std::string> names;
  for (const auto& call : calls) names.push_back(call.operation);
  return names;
}

TInvokeResult FakeReportService::Invoke(const TIntfMethEntry& method, const std::vector<TInvokeArg>& args) {
  // The call is recorded before any answer is built, so a call whose override throws, or an
  // unanswered operation, still appears in calls.
  RecordedCall call{method.Name, {}};
  for (const auto& arg : args) call.args.push_back(Render(arg));
  calls.push_back(call);
  if (method.Name == "Login") {
    return onLogin ? onLogin(call) : EncodePayload(LoginPacket(sessionId));
  }
  if (method.Name == "GetLookup") {
    if (onGetLookup) return onGetLookup(call);
    std::vector<std::string> names;
    for (const auto& type : dataTypes) names.push_back(type.first);
    return EncodePayload(LookupPacket(names));
  }
  // Only SearchCount and Search use Data_Type; other operations get an empty type.
  const std::string dataType = method.Name == "SearchCount" || method.Name == "Search"
                                   ? ArgNamed(method, call, "Data_Type")
                                   : std::string();
  int count = 0;
  // The last pair with a matching name wins, and an unknown type leaves the count at 0.
  for (const auto& type : dataTypes) {
    if (type.first == dataType) count = type.second;
  }
  if (method.Name == "SearchCount") {
    return onSearchCount ? onSearchCount(call) : std::int32_t{count};
  }
  if (method.Name == "Search") {
    if (onSearch) return onSearch(call);
    const int first = std::stoi(ArgNamed(method, call, "Start_Row"));
    const int max = std::stoi(ArgNamed(method, call, "max_return"));
    // The page ends at the type's count or after max rows, whichever is first: count 30, Start_Row
    // 21 and max_return 20 give rows 21 to 30, and a Start_Row past the count gives an empty page.
    return EncodePayload(ReportPage(dataType, first, std::min(count, first + max - 1)));
  }
  throw std::logic_error("the fake service does not answer " + method.Name);
}

}  // namespace velm::testing
