// The text forms of the value kinds. Each parser returns false where the
// value is null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "datapacket/format.h"

namespace velm::datapacket {

// True when a decimal digit comes before any ASCII letter.
bool PassesDigitTest(std::string_view text);
// The C library's conversion: blanks, sign, digits up to the first other
// byte; saturates at the limits of 32 or 64 bits, unsigned wraps like strtoul.
bool ParseInteger(std::string_view text, FieldKind kind, std::int64_t& value);
bool ParseBoolean(std::string_view text, bool& value);
bool ParseFloat(std::string_view text, double& value);
// Canonical decimal text: '-'?, digits, optional '.' and digits.
bool ParseDecimal(std::string_view text, std::string& canonical);
bool ParseDate(std::string_view text, DateTimeValue& value);
bool ParseTime(std::string_view text, DateTimeValue& value);
bool ParseDateTime(std::string_view text, DateTimeValue& value);
bool ParseSqlTimestamp(std::string_view text, bool withOffset, DateTimeValue& value);
// Base64 bytes, alphabet bytes only.
void DecodeBytes(std::string_view text, std::string& out);

}  // namespace velm::datapacket
