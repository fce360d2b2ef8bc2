// Response decoding of result values: byte arrays, integers, and the
// Boolean, Double and string results the contract also declares.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/exception.h"
#include "registry/invoke_context.h"
#include "service/report_service.h"
#include "soap/soap_converter.h"

namespace velm {
namespace {

// The result element is wrapped in a fixed envelope that declares xsi, so xsi:nil resolves. The
// response element's own name is not compared.
TInvokeResult Decode(ReportOperation operation, std::string_view resultElement) {
  const TIntfMethEntry& method =
      ReportServiceMetaData().MDA[static_cast<std::size_t>(kBaseMethodCount + static_cast<int>(operation))];
  const std::string body =
      R"(<?xml version="1.0"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" )"
      R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><SOAP-ENV:Body>)"
      R"(<NS1:Response xmlns:NS1="urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface">)" +
      std::string(resultElement) + "</NS1:Response></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  TInvContext context{&method, {}, EmptyResultOf(method.ResultInfo)};
  TOPToSoapDomConvert converter;
  TSOAPHeaderList headers;
  converter.ProcessResponse(body, ReportServiceMetaData(), method, context, headers);
  return context.Result;
}

// The class name and message of what decoding raised, or "" when nothing.
std::string FailureOf(ReportOperation operation, std::string_view resultElement) {
  try {
    Decode(operation, resultElement);
  } catch (const Exception& error) {
    return std::string(error.ClassName()) + ": " + error.Message();
  }
  return "";
}

std::string Return(std::string_view content) { return "<return>" + std::string(content) + "</return>"; }

// SearchCount is the operation used here with an int32 result.
std::int32_t Integer(std::string_view element) {
  return std::get<std::int32_t>(Decode(ReportOperation::SearchCount, element));
}

// Login returns a byte array, which is copied into a string so the expectations can compare
// readable text.
std::string Bytes(std::string_view element) {
  const auto bytes = std::get<TByteDynArray>(Decode(ReportOperation::Login, element));
  return std::string(bytes.begin(), bytes.end());
}

// ---------------------------------------------------------------------------

TEST(ResponseInteger, AcceptsTrimmedDecimalAndHexadecimalText) {
  // The accepted forms: surrounding whitespace is trimmed, "$", "0x" and "x" mark hexadecimal in
  // any case, a sign may precede the prefix, and leading zeros are allowed. An xsi:nil of "true",
  // "1" or "TRUE" gives 0 even with content, while a nil attribute without the xsi prefix is
  // ignored.
  const struct {
    std::string element;
    std::int32_t value;
  } cases[] = {
      {Return(" 42 "), 42},
      {Return("\t\r\n42\r\n"), 42},
      {Return("$2A"), 42},
      {Return("0x2a"), 42},
      {Return("0X2A"), 42},
      {Return("x2A"), 42},
      {Return("X2a"), 42},
      {Return("-$2A"), -42},
      {Return("+17"), 17},
      {Return("-17"), -17},
      {Return("007"), 7},
      {Return("2147483647"), 2147483647},
      {Return("-2147483648"), std::numeric_limits<std::int32_t>::min()},
      {Return("$7FFFFFFF"), 2147483647},
      {R"(<return xsi:nil="true"/>)", 0},
      {R"(<return xsi:nil="1">5</return>)", 0},
      {R"(<return xsi:NULL="TRUE"/>)", 0},
      {R"(<return xsi:nil="false">6</return>)", 6},
      {R"(<return nil="true">8</return>)", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(Integer(c.element), c.value);
  }
}

TEST(ResponseInteger, RefusesAnythingElseQuotingTheTrimmedText) {
  // The quote is the trimmed text, so whitespace alone quotes as "". One past either int32 end is
  // refused, as is "$80000000" (2147483648). A sign after the "$" prefix is refused too. Markup
  // and CDATA are quoted as their raw inner XML.
  const struct {
    std::string element;
    const char* quoted;
  } cases[] = {
      {"<return/>", ""},
      {Return("   "), ""},
      {R"(<return xsi:nil="false"/>)", ""},
      {Return("2147483648"), "2147483648"},
      {Return("-2147483649"), "-2147483649"},
      {Return("$80000000"), "$80000000"},
      {Return("99999999999999999999"), "99999999999999999999"},
      {Return(" 12a "), "12a"},
      {Return("4 2"), "4 2"},
      {Return("1.5"), "1.5"},
      {Return("--1"), "--1"},
      {Return("0x"), "0x"},
      {Return("$"), "$"},
      {Return("$-2A"), "$-2A"},
      {Return("<b>4</b>"), "<b>4</b>"},
      {Return("<![CDATA[42]]>"), "<![CDATA[42]]>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(FailureOf(ReportOperation::SearchCount, c.element),
              std::string("EConvertError: '") + c.quoted + "' ist kein gültiger Integerwert");
  }
}

// ---------------------------------------------------------------------------

TEST(ResponseByteArray, DecodesLenientBase64) {
  // The decoding is lenient: padding may be missing ("QUI" gives "AB"), and whitespace anywhere is
  // skipped. CDATA is accepted here, unlike for integers, and xsi:nil does not stop the content
  // from being decoded.
  const struct {
    std::string element;
    std::string bytes;
  } cases[] = {
      {Return("QUJD"), "ABC"},
      {Return("QUI="), "AB"},
      {Return("QUI"), "AB"},
      {Return(" Q U\r\nJ\tD "), "ABC"},
      {Return("<![CDATA[QUJD]]>"), "ABC"},
      {"<return/>", ""},
      {R"(<return xsi:nil="true"/>)", ""},
      {R"(<return xsi:nil="true">QUJD</return>)", "ABC"},
      // Characters count by the low byte of their UTF-16 unit: U+0151 is 'Q',
      // U+00C4 has no alphabet byte and is skipped.
      {Return("\xC5\x91UJD"), "ABC"},
      {Return("QU\xC3\x84JD"), "ABC"},
      // A character outside the BMP is two units, D83D DE00: '=' and nothing.
      {Return("QU\xF0\x9F\x98\x80JD"), "ABC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(Bytes(c.element), c.bytes);
  }
}

TEST(ResponseByteArray, LineBrokenTextGivesTheSameBytesAsOneLine) {
  std::string payload;
  // The bytes are (i × 7919) mod 256, spreading values over the whole byte range. 1000 bytes
  // encode to 334 groups, or 1336 characters.
  for (int i = 0; i < 1000; ++i) payload += static_cast<char>((i * 7919) & 0xFF);
  const std::string oneLine = Base64Encode(payload);
  std::string broken;
  // Each 76-character slice gets CR LF, the last one too, matching the line layout BytesToWire
  // writes.
  for (std::size_t at = 0; at < oneLine.size(); at += 76) broken += oneLine.substr(at, 76) + "\r\n";
  EXPECT_EQ(Bytes(Return(oneLine)), payload);
  EXPECT_EQ(Bytes(Return(broken)), payload);
}

TEST(ResponseByteArray, RefusesContentOtherThanOneTextNode) {
  // A child element, a CDATA section mixed with text, or a comment each makes the content more
  // than one text node.
  for (const char* element : {"<return>QU<b/>JD</return>", "<return><b>QUJD</b></return>",
                              "<return>QU<![CDATA[JD]]></return>", "<return>QU<!-- x -->JD</return>"}) {
    SCOPED_TRACE(element);
    EXPECT_EQ(FailureOf(ReportOperation::Login, element),
              "EXMLDocError: Element \"return\" enthält keinen einzelnen Textknoten");
  }
  // The message names the element by its qualified name, prefix included.
  EXPECT_EQ(FailureOf(ReportOperation::Login, R"(<n:return xmlns:n="urn:n"><x/></n:return>)"),
            "EXMLDocError: Element \"n:return\" enthält keinen einzelnen Textknoten");
}

// ---------------------------------------------------------------------------

TEST(ResponseOtherScalars, BooleanResults) {
  // Boolean text is trimmed and read in any case, with "1" and "0" as well. An empty element is
  // false, and xsi:nil="true" gives false even over "true".
  const struct {
    std::string element;
    bool value;
  } cases[] = {
      {Return("true"), true}, {Return(" TRUE "), true}, {Return("1"), true},
      {Return("false"), false}, {Return("False"), false}, {Return("0"), false},
      {"<return/>", false}, {R"(<return xsi:nil="true">true</return>)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(std::get<bool>(Decode(ReportOperation::IsValidSession, c.element)), c.value);
  }
  EXPECT_EQ(FailureOf(ReportOperation::IsValidSession, Return("yes")),
            "EConvertError: 'yes' ist kein gültiger Boolescher Wert");
}

// Double text is trimmed and takes an exponent, a leading "+." and nan or INF in any case.
TEST(ResponseOtherScalars, DoubleResults) {
  const auto value = [](std::string_view element) {
    return std::get<double>(Decode(ReportOperation::RateAReport, element));
  };
  EXPECT_EQ(value(Return(" 1.5 ")), 1.5);
  EXPECT_EQ(value(Return("-2.25E3")), -2250.0);
  EXPECT_EQ(value(Return("+.5")), 0.5);
  EXPECT_EQ(value(Return("7")), 7.0);
  EXPECT_EQ(value(R"(<return xsi:nil="true"/>)"), 0.0);
  EXPECT_TRUE(std::isnan(value(Return("nan"))));
  EXPECT_EQ(value(Return("INF")), std::numeric_limits<double>::infinity());
  EXPECT_EQ(value(Return("-inf")), -std::numeric_limits<double>::infinity());
  // Unlike the Boolean results, empty text is refused. "1e999" overflows and is refused, not read
  // as infinity, and "infinity" and hexadecimal are refused as well.
  for (const char* text : {"", "1,5", "abc", "infinity", "1.5x", "1e999", "0x10", "+-1"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FailureOf(ReportOperation::RateAReport, Return(text)),
              std::string("EConvertError: '") + text + "' ist kein gültiger Gleitkommawert");
  }
}

// Strings are neither trimmed nor altered beyond entity decoding. An empty element and xsi:nil
// both give "".
TEST(ResponseOtherScalars, StringResultsAreTakenUntrimmed) {
  const auto value = [](std::string_view element) {
    return std::get<std::string>(Decode(ReportOperation::GetTrackingList, element));
  };
  EXPECT_EQ(value(Return("  a b  ")), "  a b  ");
  EXPECT_EQ(value(Return("&lt;x&gt; &amp; \xC3\xBC")), "<x> & \xC3\xBC");
  EXPECT_EQ(value("<return/>"), "");
  EXPECT_EQ(value(R"(<return xsi:nil="true"/>)"), "");
}

}  // namespace
}  // namespace velm
