#include "harvest/page_cut_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/exception.h"

namespace velm {
namespace {

TEST(PageCutting, StripPacketTail) {
  const struct {
    const char* page;
    const char* head;
  } cases[] = {
      {"<P><ROWDATA><ROW/></ROWDATA></P>", "<P><ROWDATA><ROW/>"},
      {"x</ROWDATA>y</ROWDATA>", "x"},
      {"</ROWDATA>rest", ""},
      {"<P><ROWDATA><ROW/>", ""},
      {"<P><ROWDATA/></P>", ""},
      {"x</rowdata>", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripPacketTail(c.page), c.head) << c.page;
}

// Long pages are searched sixteen places at a time: the end is found at
// every offset, right up to the page's last byte, past look-alikes.
TEST(PageCutting, EndOfRowsFoundAtAnyOffsetOfALongPage) {
  for (std::size_t lead = 0; lead <= 40; ++lead) {
    for (std::size_t tail = 0; tail <= 17; ++tail) {
      std::string rows;
      for (std::size_t i = 0; i < lead; ++i) rows += i % 11 == 0 ? '<' : i % 11 == 9 ? '>' : 'r';
      const std::string decoy = "<ROWDATAX>";
      const std::string page = rows + decoy + "</ROWDATA>" + std::string(tail, '>');
      SCOPED_TRACE(page);
      EXPECT_EQ(StripPacketTail(page), rows + decoy);
      std::string storage;
      EXPECT_EQ(PageLine("<ROWDATA>" + page, false, storage), rows + decoy);
      EXPECT_EQ(PageLine(rows + "<ROWDATA/>" + page, true, storage), rows + "<ROWDATA>");
    }
  }
}

TEST(PageCutting, ExtractRowData) {
  const struct {
    const char* page;
    const char* rows;
  } cases[] = {
      {"<P><ROWDATA><ROW A=\"1\"/></ROWDATA></P>", "<ROW A=\"1\"/>"},
      {"<P><ROWDATA>\r\n<ROW/>\r\n</ROWDATA></P>", "\r\n<ROW/>\r\n"},
      {"<ROWDATA></ROWDATA>", ""},
      {"<ROWDATA>rows without end", ""},
      {"<ROWDATA>a<ROWDATA>b</ROWDATA>c</ROWDATA>", "a<ROWDATA>b"},
      {"</ROWDATA><ROWDATA>x</ROWDATA>", "x"},
      // Without a start marker the first eight characters are dropped.
      {"12345678rows</ROWDATA>", "rows"},
      {"1234567</ROWDATA>", ""},
      {"<rowdata>x</ROWDATA>", ">x"},
      {"äöüßÄÖÜ€rows</ROWDATA>", "rows"},
      {"\U0001F600\U0001F600\U0001F600\U0001F600rows</ROWDATA>", "rows"},
      {"short", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractRowData(c.page), c.rows) << c.page;
}

TEST(PageCutting, CharactersXmlCannotCarryBecomeQuestionMarks) {
  const struct {
    std::string line, written;
    std::size_t replaced;
  } cases[] = {
      {"<ROW A=\"x\"/>", "<ROW A=\"x\"/>", 0},
      {"\t\r\n kept", "\t\r\n kept", 0},
      {std::string("<ROW A=\"a\0b\"/>", 14), "<ROW A=\"a?b\"/>", 1},
      {"\x01\x08\x0B\x0C\x0E\x1F\x7F", "??????\x7F", 6},  // DEL is allowed in XML 1.0
      {"x\xEF\xBF\xBEy\xEF\xBF\xBF\xEF\xBF\xBD", "x?y?\xEF\xBF\xBD", 2},
      {"\xC3\xA4\x1B", "\xC3\xA4?", 1},
      // Past the first words, behind a tab in the same word, across a word's end.
      {"<ROW A=\"tab\there\" B=\"plain text\x01 and more\"/>",
       "<ROW A=\"tab\there\" B=\"plain text? and more\"/>", 1},
      {"1234567\xEF\xBF\xBFplain", "1234567?plain", 1},
      {"0123456789abcdef\x02", "0123456789abcdef?", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    std::string storage = "earlier";
    std::string_view line = c.line;
    EXPECT_EQ(ReplaceNonXmlCharacters(line, storage), c.replaced);
    EXPECT_EQ(line, c.written);
  }
  // A line that already lives in the storage is rewritten in place.
  std::string storage(
      "a\x02"
      "b");
  std::string_view line = storage;
  EXPECT_EQ(ReplaceNonXmlCharacters(line, storage), 1u);
  EXPECT_EQ(line, "a?b");
}

TEST(PageCutting, PageLineGivesHeadAndRowsFirstThenRowsAlone) {
  const struct {
    const char* page;
    const char* first;  // the line of the file's first page
    const char* later;  // the line of any later page
  } cases[] = {
      {"<P><ROWDATA><ROW A=\"1\"/></ROWDATA></P>", "<P><ROWDATA><ROW A=\"1\"/>", "<ROW A=\"1\"/>"},
      {"<ROWDATA>a<ROWDATA>b</ROWDATA>c</ROWDATA>", "<ROWDATA>a<ROWDATA>b", "a<ROWDATA>b"},
      // A start marker only after the end, or none: cut as the rows are.
      {"</ROWDATA><ROWDATA>x</ROWDATA>", "", "x"},
      {"12345678rows</ROWDATA>", "12345678rows", "rows"},
      {"<ROWDATA</ROWDATA>", "<ROWDATA", ""},
      // An empty element before the end means no rows; after it, nothing.
      {"<P><ROWDATA/></P>", "<P><ROWDATA>", ""},
      {"<P><ROWDATA/></ROWDATA>", "<P><ROWDATA>", ""},
      {"<P><ROWDATA><ROW/></ROWDATA><ROWDATA/>", "<P><ROWDATA><ROW/>", "<ROW/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    std::string storage;
    EXPECT_EQ(PageLine(c.page, true, storage), c.first);
    EXPECT_EQ(PageLine(c.page, false, storage), c.later);
  }
  std::string storage;
  EXPECT_THROW(PageLine("<P><ROWDATA><ROW/>", false, storage), EDBClient);
}

}  // namespace
}  // namespace velm
