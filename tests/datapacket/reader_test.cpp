// The pull reader driven directly: what each step hands out for a small
// packet with every kind of field attribute, parameter and record.
#include "datapacket/reader_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velm::datapacket {
namespace {

// The buffer as the record set builds it: mark, UTF-8 text, one zero byte.
std::string Buffer(const std::string& text) { return "\xEF\xBB\xBF" + text + std::string(1, '\0'); }

class ReaderWalk : public ::testing::Test {
 protected:
  // Wraps the text the way the record set would and reads the header. ASSERT_EQ inside a helper
  // returns only from the helper, so a failed header does not stop the calling test, but the steps
  // that follow will report their own failures.
  void Start(const std::string& text) {
    buffer_ = Buffer(text);
    ASSERT_EQ(reader_.ReadHeader(buffer_.data(), buffer_.size()), kOk);
  }

  // The end flag starts as true. A NextField that never writes it therefore fails the EXPECT_FALSE
  // and is not taken for a real field.
  FieldDescription Field() {
    FieldDescription field;
    bool end = true;
    EXPECT_EQ(reader_.NextField(field, end), kOk);
    EXPECT_FALSE(end);
    return field;
  }

  // This is the mirror of Field: the flag starts as false, so only a call that actually reports
  // the end of the field list passes.
  void ExpectFieldListEnd() {
    FieldDescription field;
    bool end = false;
    EXPECT_EQ(reader_.NextField(field, end), kOk);
    EXPECT_TRUE(end);
  }

  // Drains parameters until the reader reports the end. After a field this yields that field's
  // extra attributes; after the field list it yields the packet's own parameters. The guard of 50
  // bounds the loop if the end is never reported. A failing code also stops it, so the list keeps
  // whatever came before the failure.
  std::vector<Parameter> Parameters() {
    std::vector<Parameter> params;
    for (int guard = 0; guard < 50; ++guard) {
      Parameter param;
      bool end = true;
      const std::uint16_t code = reader_.NextParameter(param, end);
      EXPECT_EQ(code, kOk);
      if (code != kOk || end) break;
      params.push_back(param);
    }
    return params;
  }

  // Returns false when no record follows.
  bool Record(std::uint8_t& rowState) {
    // This starts as true so an untouched flag reads as "no record" and cannot fake a record.
    bool end = true;
    EXPECT_EQ(reader_.NextRecord(rowState, end), kOk);
    return !end;
  }

  Value NextValue() {
    Value value;
    // Each value is read with the capacity the reader itself reports, as the record set would do.
    EXPECT_EQ(reader_.NextValue(reader_.ValueCapacity(), value), kOk);
    return value;
  }

  // The buffer is kept as a member so the text handed to ReadHeader lives as long as the fixture
  // does.
  std::string buffer_;
  TDATAPACKET_READ reader_;
};

TEST_F(ReaderWalk, DescriptionsParametersAndRecords) {
  // The three fields cover an attrname with flags, an attrname with a separate fieldname and a
  // WIDTH, and a tagname with a wide string type and an extra DISPLAY attribute. PARAMS carries
  // both its own attributes and PARAM elements.
  Start(R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)"
        R"(<FIELD attrname="ID" fieldtype="i4" readonly="true" required="TRUE"/>)"
        R"(<FIELD attrname="K" fieldname="Name" fieldtype="string" WIDTH="20" hidden="True"/>)"
        R"(<FIELD tagname="NOTE" fieldtype="string.uni" WIDTH="40" linkfield="true" DISPLAY="x"/>)"
        R"(</FIELDS><PARAMS DEFAULT_ORDER="2 32769" LCID="1031">)"
        R"(<PARAM Name="A&amp;B" Value="v" Roundtrip="no"/><PARAM Name="N" Value="12" Type="i4"/>)"
        R"(</PARAMS></METADATA><ROWDATA>)"
        R"(<ROW ID="1" K="abc"><NOTE>n</NOTE></ROW>)"
        R"(<ROW RowState="2" ID="2"><NOTE/></ROW>)"
        R"(</ROWDATA></DATAPACKET>)");

  const FieldDescription id = Field();
  EXPECT_EQ(id.name, "ID");
  // Without a fieldname attribute, the attrname serves as both name and key.
  EXPECT_EQ(id.key, "ID");
  EXPECT_EQ(id.type, FieldType::Int32);
  EXPECT_EQ(id.flags, kFlagReadOnly | kFlagRequired);
  EXPECT_FALSE(id.tagForm);
  EXPECT_EQ(id.level, 0);
  // A field with only recognised attributes has no parameters, so the list is empty at once.
  EXPECT_TRUE(Parameters().empty());

  const FieldDescription name = Field();
  EXPECT_EQ(name.name, "Name");
  // fieldname supplies the name, while attrname stays the key that records use.
  EXPECT_EQ(name.key, "K");
  EXPECT_EQ(name.type, FieldType::String);
  EXPECT_EQ(name.flags, kFlagHidden);
  std::vector<Parameter> params = Parameters();
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].name, "WIDTH");
  // WIDTH comes out as a 16-bit integer parameter, not as text.
  EXPECT_EQ(params[0].type, FieldType::Int16);
  EXPECT_EQ(params[0].integer, 20);

  const FieldDescription note = Field();
  EXPECT_EQ(note.name, "NOTE");
  EXPECT_EQ(note.key, "NOTE");
  // A tagname field is marked tag-form, so its values come as child elements of a record rather
  // than as attributes.
  EXPECT_TRUE(note.tagForm);
  EXPECT_EQ(note.type, FieldType::WideString);
  EXPECT_EQ(note.flags, kFlagLinkField);
  params = Parameters();
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].name, "WIDTH");
  EXPECT_EQ(params[0].integer, 40);
  // Unknown attributes such as DISPLAY are passed on as text parameters, after WIDTH.
  EXPECT_EQ(params[1].name, "DISPLAY");
  EXPECT_EQ(params[1].type, FieldType::String);
  EXPECT_EQ(params[1].text, "x");

  ExpectFieldListEnd();

  // After the field list, the PARAMS attributes come first, then each PARAM element in order.
  params = Parameters();
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(params[0].name, "DEFAULT_ORDER");
  EXPECT_EQ(params[0].type, FieldType::UIntArray);
  EXPECT_EQ(params[0].numbers, (std::vector<std::int64_t>{2, 32769}));
  // fromParamElement tells attributes of PARAMS apart from PARAM elements.
  EXPECT_FALSE(params[0].fromParamElement);
  EXPECT_EQ(params[1].name, "LCID");
  EXPECT_EQ(params[1].integer, 1031);
  // The entity in Name="A&amp;B" is decoded to A&B. Without a Type attribute the parameter is a
  // wide string.
  EXPECT_EQ(params[2].name, "A&B");
  EXPECT_EQ(params[2].type, FieldType::WideString);
  EXPECT_EQ(params[2].text, "v");
  // Roundtrip="no" still reads as true here. N, which has no Roundtrip attribute, reads as false.
  EXPECT_TRUE(params[2].roundtrip);
  EXPECT_TRUE(params[2].fromParamElement);
  EXPECT_EQ(params[3].name, "N");
  EXPECT_EQ(params[3].type, FieldType::Int32);
  EXPECT_EQ(params[3].integer, 12);
  EXPECT_FALSE(params[3].roundtrip);

  // Fields are addressed by level 0, as every field above reports, and by their position in the
  // packet.
  EXPECT_EQ(reader_.KindOfField(0, 0), FieldKind::Int32);
  EXPECT_EQ(reader_.KindOfField(0, 1), FieldKind::String);
  EXPECT_EQ(reader_.KindOfField(0, 2), FieldKind::WideString);
  EXPECT_EQ(reader_.FieldWidth(0, 1), 20);
  // This capacity does not follow the widths 20 and 40. Only the WIDTH 400 case below lifts it, to
  // 401.
  EXPECT_EQ(reader_.ValueCapacity(), 258u);

  // 99 is preset so that a NextRecord that writes nothing would show up. A ROW without RowState
  // must give 0.
  std::uint8_t rowState = 99;
  ASSERT_TRUE(Record(rowState));
  EXPECT_EQ(rowState, 0);
  Value value = NextValue();
  EXPECT_FALSE(value.null);
  // The attribute ID="1" arrives as the integer bits 1.
  EXPECT_EQ(value.bits, 1u);
  value = NextValue();
  EXPECT_FALSE(value.null);
  EXPECT_EQ(value.text, "abc");
  // The tag-form value <NOTE>n</NOTE> is present, so it is not null.
  value = NextValue();
  EXPECT_FALSE(value.null);

  // Hidden rows are still handed out, with their status.
  ASSERT_TRUE(Record(rowState));
  // RowState="2" is handed through as it stands.
  EXPECT_EQ(rowState, 2);
  value = NextValue();
  EXPECT_EQ(value.bits, 2u);
  // K is absent from this row and <NOTE/> is empty. Both come out null.
  EXPECT_TRUE(NextValue().null);
  EXPECT_TRUE(NextValue().null);

  // After the second ROW comes </ROWDATA>, so no third record is reported.
  EXPECT_FALSE(Record(rowState));
}

// Capacity is only asked for once the whole metadata has been walked, in the same order as the
// first test.
TEST_F(ReaderWalk, ValueCapacityFollowsTheLargestField) {
  Start(R"(<METADATA><FIELDS><FIELD attrname="S" fieldtype="string" WIDTH="400"/></FIELDS>)"
        R"(</METADATA><ROWDATA/>)");
  Field();
  Parameters();
  ExpectFieldListEnd();
  Parameters();
  EXPECT_EQ(reader_.ValueCapacity(), 401u);
}

// WIDTH 20 leaves the capacity at the 258 seen in the first test, so 300 characters do not fit.
// The value is then empty text, not null.
TEST_F(ReaderWalk, TextBeyondCapacityIsEmptyNotNull) {
  Start(R"(<METADATA><FIELDS><FIELD attrname="S" fieldtype="string" WIDTH="20"/></FIELDS>)"
        R"(</METADATA><ROWDATA><ROW S=")" + std::string(300, 'x') + R"("/></ROWDATA>)");
  Field();
  Parameters();
  ExpectFieldListEnd();
  Parameters();
  std::uint8_t rowState = 0;
  ASSERT_TRUE(Record(rowState));
  const Value value = NextValue();
  EXPECT_FALSE(value.null);
  EXPECT_EQ(value.text, "");
}

TEST(Reader, FailureCodeComesFromTheFirstFailingStep) {
  // Only ReadHeader and one NextField are run. The code kept is the first one that is not kOk, so
  // a header failure hides any field failure.
  const struct { std::string text; std::uint16_t code; } cases[] = {
      {"no packet here at all", kErrMismatch},
      {R"(<ROWDATA><ROW A="1"/></ROWDATA>)", kErrNoMetadata},
      {R"(<METADATA><FIELDS><FIELD attrname="A" fieldtype="struct"/></FIELDS></METADATA><ROWDATA/>)",
       kErrInvalidFieldType},
  };
  for (const auto& c : cases) {
    const std::string buffer = Buffer(c.text);
    TDATAPACKET_READ reader;
    std::uint16_t code = reader.ReadHeader(buffer.data(), buffer.size());
    if (code == kOk) {
      FieldDescription field;
      bool end = false;
      code = reader.NextField(field, end);
    }
    EXPECT_EQ(code, c.code) << c.text;
  }
}

}  // namespace
}  // namespace velm::datapacket
