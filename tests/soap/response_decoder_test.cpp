// Response decoding: parsing failures, the envelope, finding the result
// element, references and faults.
#include <sys/mman.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/exception.h"
#include "registry/invoke_context.h"
#include "service/report_service.h"
#include "soap/soap_converter.h"

namespace velm {
namespace {

// The operation's entry sits kBaseMethodCount slots past the start of MDA. The enum's first value
// maps to the slot right after those base entries.
const TIntfMethEntry& Operation(ReportOperation operation) {
  return ReportServiceMetaData().MDA[static_cast<std::size_t>(kBaseMethodCount + static_cast<int>(operation))];
}

// The context's Result starts as the empty value for the method's result type, and ProcessResponse
// writes into it. Whatever it holds afterwards is returned, so a response that writes nothing
// hands back that starting value.
TInvokeResult Decode(ReportOperation operation, std::string_view body) {
  const TIntfMethEntry& method = Operation(operation);
  TInvContext context{&method, {}, EmptyResultOf(method.ResultInfo)};
  TOPToSoapDomConvert converter;
  TSOAPHeaderList headers;
  converter.ProcessResponse(body, ReportServiceMetaData(), method, context, headers);
  return context.Result;
}

// std::get throws std::bad_variant_access if the result is not an int32, which fails the test
// instead of comparing a wrong type.
std::int32_t DecodeCount(std::string_view body) {
  return std::get<std::int32_t>(Decode(ReportOperation::SearchCount, body));
}

// The class name and message are compared together. operator<< lets gtest print both when an
// expectation fails.
struct Failure {
  std::string className;
  std::string message;
  friend bool operator==(const Failure&, const Failure&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Failure& failure) {
    return out << failure.className << ": " << failure.message;
  }
};

// Only Exception-derived errors are caught, so any other exception escapes and fails the test. The
// "(nothing raised)" sentinel makes a call that raises nothing show up as a mismatch.
Failure DecodeFailure(std::string_view body, ReportOperation operation = ReportOperation::SearchCount) {
  try {
    Decode(operation, body);
  } catch (const Exception& error) {
    return {error.ClassName(), error.Message()};
  }
  return {"(nothing raised)", ""};
}

// The fault is caught by its own type so that FaultCode, FaultActor and FaultDetail can be read.
// When nothing is raised, a failure is recorded and a blank exception is returned so the caller
// can still proceed.
ERemotableException DecodeFault(std::string_view body) {
  try {
    Decode(ReportOperation::SearchCount, body);
  } catch (const ERemotableException& fault) {
    return fault;
  }
  ADD_FAILURE() << "no ERemotableException";
  return ERemotableException("");
}

// The root declares the envelope, schema, instance and encoding prefixes once, and the helpers
// below nest inside it: CountResponse inside InBody inside Envelope.
constexpr std::string_view kEnvelopeStart =
    R"(<?xml version="1.0" encoding="utf-8"?>)"
    R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" )"
    R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
    R"(xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">)";

std::string Envelope(std::string_view content) {
  return std::string(kEnvelopeStart) + std::string(content) + "</SOAP-ENV:Envelope>";
}

std::string InBody(std::string_view content) {
  return Envelope(
      R"(<SOAP-ENV:Body SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">)" +
      std::string(content) + "</SOAP-ENV:Body>");
}

std::string CountResponse(std::string_view children) {
  return InBody(R"(<NS1:SearchCountResponse xmlns:NS1="urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface">)" +
                std::string(children) + "</NS1:SearchCountResponse>");
}

// ---------------------------------------------------------------------------

struct ResultCase {
  const char* name;
  std::string body;
  std::int32_t expected;
};

// The expected rule: a lone child element is the result whatever its name. Otherwise the result is
// the first child in document order whose local name is "return" or "result" in any case. Comments
// and whitespace are not children.
TEST(ResponseResultElement, IsTheOnlyChildOrTheFirstWithAReturnName) {
  // In the header case, the Log header carries mustUnderstand="1" under the envelope prefix and
  // still decodes. The refusal test further down uses the unprefixed attribute, so as these
  // expectations stand, only the unprefixed one is checked.
  const ResultCase cases[] = {
      {"single child of any name", CountResponse("<return>7</return>"), 7},
      {"single child named anyhow", CountResponse("<whatever>8</whatever>"), 8},
      {"comments do not count as children", CountResponse("<!-- x --><count>9</count><!-- y -->"), 9},
      {"Return among two", CountResponse("<other>1</other><Return>2</Return>"), 2},
      {"first match in document order, any case",
       CountResponse("<x>1</x><rEsUlT>3</rEsUlT><return>4</return>"), 3},
      {"prefixed result element",
       CountResponse(R"(<a>1</a><ns:return xmlns:ns="urn:n">5</ns:return>)"), 5},
      {"parameter elements are passed over", CountResponse("<Sessionid>abc</Sessionid><return>6</return>"), 6},
      {"response element name is not compared",
       InBody("<NS1:LoginResponse xmlns:NS1=\"urn:x\"><r>11</r></NS1:LoginResponse>"), 11},
      {"SOAP 1.2 envelope",
       R"(<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope"><env:Body>)"
       R"(<m:SearchCountResponse xmlns:m="urn:x"><return>12</return></m:SearchCountResponse>)"
       R"(</env:Body></env:Envelope>)",
       12},
      {"header without mustUnderstand, then body",
       Envelope(R"(<SOAP-ENV:Header><Trace mustUnderstand="0">1</Trace><Log SOAP-ENV:mustUnderstand="1"/>)"
                R"(</SOAP-ENV:Header>)"
                R"(<SOAP-ENV:Body><r><return>13</return></r></SOAP-ENV:Body>)"),
       13},
      {"white space between elements",
       "<?xml version=\"1.0\"?>\r\n"
       "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n  <e:Body>\r\n    <r>\r\n"
       "      <return> 14 </return>\r\n    </r>\r\n  </e:Body>\r\n</e:Envelope>\r\n",
       14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeCount(c.body), c.expected);
  }
}

// When no child qualifies, the message quotes the whole response element as serialized, with its
// namespace declaration and every child.
TEST(ResponseResultElement, MissingResultQuotesTheResponseElement) {
  EXPECT_EQ(DecodeFailure(CountResponse("<a>1</a><b>2</b>")),
            (Failure{"ESOAPDomConvertError",
                     "SOAP-Antwortpaket: Rückgabe der Elementübereinstimmungsfunktion nicht gefunden, "
                     "\"<NS1:SearchCountResponse xmlns:NS1=\"urn:ZUVReportPublicInterfaceIntf-"
                     "ICDSReportPublicInterface\"><a>1</a><b>2</b></NS1:SearchCountResponse>\" erhalten"}));
  // A Login response element with no children is quoted as "<Empty/>".
  EXPECT_EQ(DecodeFailure(InBody("<Empty/>"), ReportOperation::Login),
            (Failure{"ESOAPDomConvertError",
                     "SOAP-Antwortpaket: Rückgabe der Elementübereinstimmungsfunktion nicht gefunden, "
                     "\"<Empty/>\" erhalten"}));
}

// Elements named after a parameter are read like that parameter's values:
// the value is dropped, but a malformed one fails as it would in its slot.
TEST(ResponseResultElement, ParameterElementsAreReadAndDropped) {
  // The result comes first, and the other children are named after Search's parameters. " 100 "
  // under max_return passes, because integer text is trimmed. "not a date" under Since raises
  // nothing.
  const std::string search =
      R"(<NS1:SearchResponse xmlns:NS1="urn:x"><return>QUJD</return>)";
  EXPECT_EQ(std::get<TByteDynArray>(Decode(ReportOperation::Search,
                                           InBody(search + "<max_return> 100 </max_return><Data_Type>x</Data_Type>"
                                                           "<Since>not a date</Since></NS1:SearchResponse>"))),
            (TByteDynArray{'A', 'B', 'C'}));
  // The same parameter slot with "abc" raises the integer conversion error, even though the
  // decoded value would be thrown away.
  EXPECT_EQ(DecodeFailure(InBody(search + "<max_return>abc</max_return></NS1:SearchResponse>"),
                          ReportOperation::Search),
            (Failure{"EConvertError", "'abc' ist kein gültiger Integerwert"}));
  // Names are compared with their case; only the first element of a name counts.
  EXPECT_EQ(DecodeCount(CountResponse("<return>3</return><Workarounds>x</Workarounds>")), 3);
  // Lowercase "workarounds" matches a parameter name and fails on "maybe". "Workarounds" in the
  // earlier line does not match and is ignored.
  EXPECT_EQ(DecodeFailure(CountResponse("<return>3</return><workarounds>maybe</workarounds>")).className,
            "EConvertError");
  // Here only the first "workarounds" is read, so the second one's "maybe" is never converted.
  EXPECT_EQ(DecodeCount(CountResponse("<return>3</return><workarounds>true</workarounds>"
                                      "<workarounds>maybe</workarounds>")),
            3);
}

// DeleteComment has no result (std::monostate), so a response element without any children is
// accepted.
TEST(ResponseResultElement, OperationWithoutResultNeedsNone) {
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      Decode(ReportOperation::DeleteComment, InBody("<NS1:DeleteCommentResponse xmlns:NS1=\"urn:x\"/>"))));
}

// Each body lacks a response element inside a Body: a Header only, an empty Body, a Body with only
// a comment or whitespace, or content under a non-Body element. The result keeps its starting
// value, 0 for the count and empty bytes for Login.
TEST(ResponseEnvelope, WithoutResponseElementTheSlotKeepsItsStart) {
  const std::string bodies[] = {
      Envelope("<SOAP-ENV:Header/>"),
      Envelope("<SOAP-ENV:Body/>"),
      Envelope("<SOAP-ENV:Body><!-- nothing --></SOAP-ENV:Body>"),
      Envelope("<SOAP-ENV:Body>  \r\n  </SOAP-ENV:Body>"),
      Envelope("<Other><r><return>5</return></r></Other>"),
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_EQ(DecodeCount(body), 0);
    EXPECT_TRUE(std::get<TByteDynArray>(Decode(ReportOperation::Login, body)).empty());
  }
}

// The root must be Envelope in the SOAP 1.1 namespace, or the SOAP 1.2 one accepted earlier. The
// message gives namespace and local name joined by ':', so a root with no namespace reads ":html".
TEST(ResponseEnvelope, StructuralFaultsAreRefused) {
  const std::string wrongRoot = R"(<html><body>Service Unavailable</body></html>)";
  const std::string foreignEnvelope = R"(<e:Envelope xmlns:e="urn:other"><e:Body/></e:Envelope>)";
  const std::string envelopeInSoap11 =
      R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">)";
  const struct {
    std::string body;
    Failure failure;
  } cases[] = {
      {wrongRoot,
       {"ESOAPDomConvertError", "Dokumentelement http://schemas.xmlsoap.org/soap/envelope/:Envelope erwartet, "
                                ":html gefunden"}},
      {foreignEnvelope,
       {"ESOAPDomConvertError", "Dokumentelement http://schemas.xmlsoap.org/soap/envelope/:Envelope erwartet, "
                                "urn:other:Envelope gefunden"}},
      {R"(<SOAP-ENV:Body xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"/>)",
       {"ESOAPDomConvertError", "Dokumentelement http://schemas.xmlsoap.org/soap/envelope/:Envelope erwartet, "
                                "http://schemas.xmlsoap.org/soap/envelope/:Body gefunden"}},
      {envelopeInSoap11 + "</SOAP-ENV:Envelope>", {"ESOAPDomConvertError", "Ungültige SOAP-Anforderung"}},
      {envelopeInSoap11 + " \r\n\t </SOAP-ENV:Envelope>", {"ESOAPDomConvertError", "Ungültige SOAP-Anforderung"}},
      {Envelope("<SOAP-ENV:Body/><SOAP-ENV:Body><r><return>1</return></r></SOAP-ENV:Body>"),
       {"ESOAPDomConvertError", "Ungültige SOAP-Antwort"}},
      {Envelope("<SOAP-ENV:Header/><SOAP-ENV:Header/><SOAP-ENV:Body/>"),
       {"ESOAPDomConvertError", "Ungültige SOAP-Antwort"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(DecodeFailure(c.body), c.failure);
  }
}

TEST(ResponseEnvelope, HeaderThatMustBeUnderstoodIsRefused) {
  // "1", "true" and "TRUE" all count as true. The message names the header by its local name,
  // without the "h:" prefix.
  for (const char* value : {"1", "true", "TRUE"}) {
    const ERemotableException fault = DecodeFault(
        Envelope(std::string("<SOAP-ENV:Header><h:Session xmlns:h=\"urn:h\" mustUnderstand=\"") + value +
                 "\">x</h:Session></SOAP-ENV:Header><SOAP-ENV:Body><r><return>1</return></r></SOAP-ENV:Body>"));
    EXPECT_EQ(fault.Message(), "SOAP-Header Session mit Attribut 'mustUnderstand' true wurde nicht behandelt");
    EXPECT_EQ(fault.FaultCode, "MustUnderstand");
  }
}

// ---------------------------------------------------------------------------

TEST(ResponseReferences, HrefResolvesToTheElementWithThatId) {
  // "#1" resolves to the element with id="1", and its text, 42, is read as the result in place of
  // the empty return element.
  EXPECT_EQ(DecodeCount(InBody(R"(<r><return href="#1"/></r><multiRef id="1">42</multiRef>)")), 42);
  // An id the document lacks leaves the referring element itself.
  EXPECT_EQ(DecodeCount(InBody(R"(<r><return href="#9">43</return></r><multiRef id="1">42</multiRef>)")), 43);
  // An empty href is no reference.
  EXPECT_EQ(DecodeCount(InBody(R"(<r><return href="">44</return></r><multiRef id="">42</multiRef>)")), 44);
  // Only the unprefixed attribute counts as an id, so these two do not clash.
  EXPECT_EQ(DecodeCount(InBody(R"(<r xmlns:p="urn:p"><return href="#1"/></r><m id="1">45</m><m p:id="1">0</m>)")), 45);
}

// Ids must be unique across the whole document, and a repeat raises EListError.
TEST(ResponseReferences, DuplicateIdsAreRefused) {
  EXPECT_EQ(DecodeFailure(InBody(R"(<r id="a"><return>1</return></r><m id="a"/>)")),
            (Failure{"EListError", "Duplikate nicht zulässig"}));
  // Checked over the whole document, before the envelope is looked at.
  EXPECT_EQ(DecodeFailure(R"(<html><p id="x"/><p id="x"/></html>)"),
            (Failure{"EListError", "Duplikate nicht zulässig"}));
}

// ---------------------------------------------------------------------------

std::string FaultBody(std::string_view children) {
  // The Fault element sits directly in Body, in place of a response element.
  return InBody("<SOAP-ENV:Fault>" + std::string(children) + "</SOAP-ENV:Fault>");
}

// FaultDetail holds the detail element's outer XML, tags and attributes included, not just its
// text.
TEST(ResponseFault, RaisesTheFaultstringWithCodeActorAndDetail) {
  const ERemotableException fault = DecodeFault(FaultBody(
      "<faultcode>SOAP-ENV:Server</faultcode><faultstring>Sitzung ungültig</faultstring>"
      "<faultactor>urn:service</faultactor><detail><reason code=\"17\">expired</reason></detail>"));
  EXPECT_STREQ(fault.ClassName(), "ERemotableException");
  EXPECT_EQ(fault.Message(), "Sitzung ungültig");
  EXPECT_EQ(fault.FaultCode, "SOAP-ENV:Server");
  EXPECT_EQ(fault.FaultActor, "urn:service");
  EXPECT_EQ(fault.FaultDetail, "<detail><reason code=\"17\">expired</reason></detail>");
}

// The expected fallbacks: an empty or missing faultstring gives the detail's outer XML. Without a
// detail, the message is the whole Fault element's outer XML, and an empty Fault serializes as
// "<SOAP-ENV:Fault/>". CDATA and entities arrive decoded.
TEST(ResponseFault, MessageFallsBackToDetailThenToTheWholeFault) {
  const struct {
    const char* children;
    const char* message;
  } cases[] = {
      {"<faultcode>c</faultcode><faultstring></faultstring><detail><e>boom</e></detail>",
       "<detail><e>boom</e></detail>"},
      {"<faultcode>c</faultcode><detail>plain</detail>", "<detail>plain</detail>"},
      {"<faultcode>c</faultcode>", "<SOAP-ENV:Fault><faultcode>c</faultcode></SOAP-ENV:Fault>"},
      {"", "<SOAP-ENV:Fault/>"},
      // Names ignore case, and a later element replaces an earlier one.
      {"<FaultString>first</FaultString><FAULTSTRING>second</FAULTSTRING>", "second"},
      {"<faultstring><![CDATA[<b>kaputt</b>]]></faultstring>", "<b>kaputt</b>"},
      {"<faultstring>a &amp; b</faultstring>", "a & b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.children);
    EXPECT_EQ(DecodeFailure(FaultBody(c.children)), (Failure{"ERemotableException", c.message}));
  }
}

// Element content inside faultstring raises EXMLDocError instead of taking the fallbacks.
TEST(ResponseFault, FaultstringWithElementContentIsRefused) {
  EXPECT_EQ(DecodeFailure(FaultBody("<faultstring>a<b>c</b></faultstring>")),
            (Failure{"EXMLDocError", "Element \"faultstring\" enthält keinen einzelnen Textknoten"}));
}

// ---------------------------------------------------------------------------

// The parse failure layout: reason, CR LF, "Zeile: <line>", CR LF, source line.
void ExpectParseFailure(std::string_view body, int line, std::string_view sourceLine) {
  // The tail is fully known, so it is cut off the end, and the rest must be a reason on one line.
  // ASSERT_GT stops the test before substr could run on a message shorter than the tail, and it
  // also demands a non-empty reason.
  const Failure failure = DecodeFailure(body);
  EXPECT_EQ(failure.className, "EDOMParseError");
  const std::string tail = "\r\nZeile: " + std::to_string(line) + "\r\n" + std::string(sourceLine);
  ASSERT_GT(failure.message.size(), tail.size()) << failure;
  const std::string reason = failure.message.substr(0, failure.message.size() - tail.size());
  EXPECT_EQ(failure.message.substr(reason.size()), tail) << failure;
  EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << failure;
}

TEST(ResponseParsing, MalformedBodiesReportReasonLineAndSource) {
  EXPECT_EQ(DecodeFailure(""), (Failure{"EDOMParseError", "Document is empty\r\nZeile: 1\r\n"}));
  ExpectParseFailure("<html>\r\n<head><title>502</title></head>\r\n<body><p>Bad Gateway<br></body>\r\n</html>\r\n",
                     3, "<body><p>Bad Gateway<br></body>");
  ExpectParseFailure("Service Unavailable", 1, "Service Unavailable");
  ExpectParseFailure(CountResponse("<return>1</return>").substr(0, 200), 1,
                     R"(<?xml version="1.0" encoding="utf-8"?><S)");
}

// The 40 are counted in characters, not bytes. "<a>" (3) plus 37 two-byte letters makes 40
// characters but 77 bytes, so the emoji after them is not quoted.
TEST(ResponseParsing, SourceLineIsCutAfterFortyCharactersNotBytes) {
  // 37 two-byte letters after "<a>" fill the 40 characters.
  std::string line = "<a>";
  for (int i = 0; i < 36; ++i) line += "\xC3\xA4";  // ä
  const std::string expected = line + "\xC3\xA4";
  line += "\xC3\xA4\xF0\x9F\x98\x80 and more</b>";
  ExpectParseFailure("<?xml version=\"1.0\"?>\n" + line + "\n", 2, expected);
  // A character outside the BMP that would take units 40 and 41 is left out whole.
  std::string withEmoji = "<a>";
  for (int i = 0; i < 36; ++i) withEmoji += "x";
  ExpectParseFailure("<?xml version=\"1.0\"?>\n" + withEmoji + "\xF0\x9F\x98\x80</b>\n", 2, withEmoji);
}

// The reason for bad UTF-8 can hold a line break, so `quoted` keeps only the part from the last
// "\r\nZeile: " on.
TEST(ResponseParsing, MalformedUtf8InTheSourceLineIsQuotedAsReplacementCharacters) {
  // libxml2's reason for bad UTF-8 runs over two lines, so only the quoted
  // tail is compared here.
  const auto quoted = [](std::string_view body) {
    const Failure failure = DecodeFailure(body);
    EXPECT_EQ(failure.className, "EDOMParseError");
    const auto at = failure.message.rfind("\r\nZeile: ");
    return at == std::string::npos ? failure.message : failure.message.substr(at);
  };
  // A cut two-byte sequence, a stray continuation byte and a byte no
  // sequence starts with: each is one U+FFFD and one unit of the forty, and
  // the ASCII after a cut sequence is not swallowed by it.
  const std::string replacement = "\xEF\xBF\xBD";
  // "\xC3(" gives U+FFFD followed by "(", "\x80" gives one U+FFFD, and "\xFF" gives one more.
  EXPECT_EQ(quoted("<?xml version=\"1.0\"?>\n<a>\xC3(\x80)\xFF</b>\n"),
            "\r\nZeile: 2\r\n<a>" + replacement + "(" + replacement + ")" + replacement + "</b>");
  // Thirty-five ASCII bytes and six malformed ones: the cut falls after the fifth.
  EXPECT_EQ(quoted("<?xml version=\"1.0\"?>\n<a>" + std::string(32, 'x') + "\xFF\xFF\xFF\xFF\xFF\xFF\n"),
            "\r\nZeile: 2\r\n<a>" + std::string(32, 'x') + replacement + replacement + replacement +
                replacement + replacement);
}

// The output starts with the little-endian byte order mark, and each byte gets a zero high byte,
// which is correct only for ASCII input.
std::string Utf16Le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(ResponseParsing, EncodingComesFromTheBody) {
  const std::string trackingResponse =
      R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>)"
      "<r><return>M\xFC"
      "ller</return></r></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  // The declared ISO-8859-1 byte 0xFC comes back as UTF-8 C3 BC, so string results are UTF-8
  // whatever the wire encoding.
  EXPECT_EQ(std::get<std::string>(Decode(ReportOperation::GetTrackingList,
                                         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + trackingResponse)),
            "M\xC3\xBCller");

  std::string utf16 = Utf16Le(
      R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>)"
      "<r><return>");
  utf16 += std::string("\xAC\x20", 2);  // €
  // substr(2) drops the second byte order mark that Utf16Le adds.
  utf16 += Utf16Le("</return></r></SOAP-ENV:Body></SOAP-ENV:Envelope>").substr(2);
  EXPECT_EQ(std::get<std::string>(Decode(ReportOperation::GetTrackingList, utf16)), "\xE2\x82\xAC");

  // The quoted source line is decoded from the body's encoding too.
  ExpectParseFailure(Utf16Le("<?xml version=\"1.0\"?>\n<a>broken</b>\n"), 2, "<a>broken</b>");
  ExpectParseFailure("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>gr\xFC\xDF</b>\n", 2,
                     "<a>gr\xC3\xBC\xC3\x9F</b>");
}

TEST(ResponseParsing, HostileDocumentsFailQuickly) {
  const std::string billionLaughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
      " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
      " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
      " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
      " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
      " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
      " <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
      " <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
      " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
      "]>\n" +
      CountResponse("<return>&lol9;</return>");
  ExpectParseFailure(billionLaughs, 2, "<!DOCTYPE lolz [");
  ExpectParseFailure("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + CountResponse("<return>&x;</return>"),
                     1, "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///");
  // Without a declaration an entity reference is simply undefined.
  ExpectParseFailure(CountResponse("<return>&x;</return>"), 1, R"(<?xml version="1.0" encoding="utf-8"?><S)");

  // 5000 unclosed nested elements must end in EDOMParseError, and no result may be produced.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  EXPECT_EQ(DecodeFailure(CountResponse(deep)).className, "EDOMParseError");
}

// Only the exception may speak: the parser writes nothing of its own.
TEST(ResponseParsing, ParserStaysSilentOnStandardError) {
  // stderr is pointed at a pipe, and the write end is closed so that only descriptor 2 holds it.
  // fflush pushes buffered output into the pipe before stderr is restored. The read end is made
  // non-blocking, so an empty pipe returns -1 instead of hanging, and got <= 0 means nothing was
  // written.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const int savedStderr = dup(STDERR_FILENO);
  dup2(pipeFds[1], STDERR_FILENO);
  close(pipeFds[1]);
  // UTF-16 with an unpaired surrogate: an encoding error deep in the parser.
  const std::string body("\xFF\xFE<\0a\0>\0\0\xDB<\0/\0a\0>\0", 18);
  const Failure failure = DecodeFailure(body);
  const Failure empty = DecodeFailure("");
  std::fflush(stderr);
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  std::string written(4096, '\0');
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  const ssize_t got = read(pipeFds[0], written.data(), written.size());
  close(pipeFds[0]);
  EXPECT_EQ(failure.className, "EDOMParseError");
  EXPECT_EQ(empty.className, "EDOMParseError");
  EXPECT_LE(got, 0) << written.substr(0, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
}

TEST(ResponseParsing, LargeTextIsKeptWhole) {
  // Beyond the 10 MB that libxml2 caps some text at without XML_PARSE_HUGE:
  // the value must arrive whole, never cut short.
  const std::string base64(12'000'000, 'A');
  // 12,000,000 Base64 characters decode at 3 bytes per 4 to 9,000,000 bytes. Any truncation of the
  // text would show as a smaller size.
  EXPECT_EQ(std::get<TByteDynArray>(Decode(ReportOperation::Login, InBody("<r><return>" + base64 + "</return></r>")))
                .size(),
            9'000'000u);
}

TEST(ResponseParsing, BodyAbove256MiBIsRefusedUnread) {
  // Untouched anonymous pages cost no memory, so the body is never really built.
  const std::size_t size = (std::size_t{256} << 20) + 1;
  void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const Failure failure = DecodeFailure(std::string_view(static_cast<const char*>(pages), size));
  munmap(pages, size);
  EXPECT_EQ(failure.className, "EDOMParseError");
  EXPECT_NE(failure.message.find("\r\nZeile: 1\r\n"), std::string::npos) << failure;
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

// ---------------------------------------------------------------------------
// Peer text quoted in a message: cut to 200 characters ending in "...", and
// control characters (which would steer the terminal or forge lines) as '?'.

std::string ResponseElementStart() {
  // This is the serialized start of the response element, up to the unclosed <b>, that the
  // quotation begins with in the "huge unexpected element" case.
  return "<NS1:SearchCountResponse xmlns:NS1=\"urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface\">"
         "<a>1</a><b>";
}

// Peer text is limited to 200 characters: 197 kept plus "...". 200 two-byte umlauts are 200
// characters (400 bytes), so they stay whole.
TEST(ResponsePeerText, QuotedTextIsCutAndCleaned) {
  const std::string huge(1 << 20, 'x');
  const std::string cut = std::string(197, 'x') + "...";
  // 200 characters of two bytes each stay whole; one more is cut.
  const std::string umlauts200 = [] {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "ä";
    return text;
  }();
  const struct {
    const char* name;
    std::string body;
    Failure expected;
  } cases[] = {
      {"huge faultstring",
       FaultBody("<faultstring>" + huge + "</faultstring>"),
       {"ERemotableException", cut}},
      // XML 1.0 carries no ESC, but line breaks and the C1 control CSI.
      {"faultstring with CR LF and CSI",
       FaultBody("<faultstring>bad&#13;\nERemotableException: forged&#x9B;2J</faultstring>"),
       {"ERemotableException", "bad??ERemotableException: forged?2J"}},
      {"200 two-byte characters",
       FaultBody("<faultstring>" + umlauts200 + "</faultstring>"),
       {"ERemotableException", umlauts200}},
      {"huge unexpected element",
       CountResponse("<a>1</a><b>" + huge + "</b>"),
       {"ESOAPDomConvertError",
        "SOAP-Antwortpaket: Rückgabe der Elementübereinstimmungsfunktion nicht gefunden, \"" +
            ResponseElementStart().append(197 - ResponseElementStart().size(), 'x') + "...\" erhalten"}},
      {"huge integer text",
       CountResponse("<return>" + huge + "</return>"),
       {"EConvertError", "'" + cut + "' ist kein gültiger Integerwert"}},
      {"integer text with a tab",
       CountResponse("<return>4\t2</return>"),
       {"EConvertError", "'4?2' ist kein gültiger Integerwert"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeFailure(c.body), c.expected);
  }
}

TEST(ResponsePeerText, ParseFailureKeepsItsOwnLineBreaksOnly) {
  // The source line holds an escape sequence the peer sent.
  ExpectParseFailure("<a>\x1b]0;title\x07</b>", 1, "<a>?]0;title?</b>");
}

}  // namespace
}  // namespace velm
