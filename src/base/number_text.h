// Whole numbers as decimal text, appended without a temporary string.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velm {

template <std::integral Integral>
void AppendDecimal(std::string& out, Integral value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// `value` with leading zeros up to `width` digits; longer values stay whole.
inline void AppendZeroPadded(std::string& out, std::uint32_t value, std::size_t width) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const auto length = static_cast<std::size_t>(result.ptr - digits);
  if (length < width) out.append(width - length, '0');
  out.append(digits, length);
}

}  // namespace velm
