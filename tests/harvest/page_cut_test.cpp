#include "harvest/page_cut_internal.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velm
