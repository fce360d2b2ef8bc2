// One table of character classes for every parser of the program. A byte may
// belong to several classes; the white-space classes differ on purpose, since
// each parser skips what its own format calls blank.
#pragma once

#include <array>
#include <cstdint>

namespace velm {

enum CharClass : std::uint8_t {
  kCharCSpace = 1 << 0,       // ' ', '\t', '\n', '\v', '\f', '\r': the C library's blanks
  kCharXmlSpace = 1 << 1,     // ' ', '\t', '\n', '\r': XML white space
  kCharHttpSpace = 1 << 2,    // ' ', '\t': optional white space around HTTP header values
  kCharControlSpace = 1 << 3, // 0x01..0x20: what the packet reader skips between tokens
  kCharNameStop = 1 << 4,     // 0x00..0x20, '>', '/': ends an element name in a packet
  kCharDigit = 1 << 5,        // '0'..'9'
  kCharAsciiLetter = 1 << 6,  // 'A'..'Z', 'a'..'z'
  kCharBase64 = 1 << 7,       // the Base64 alphabet: letters, digits, '+', '/'
};

namespace char_class_internal {

constexpr std::array<std::uint8_t, 256> MakeTable() {
  std::array<std::uint8_t, 256> table{};
  const auto add = [&table](int c, CharClass cls) {
    table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(table[static_cast<std::size_t>(c)] | cls);
  };
  for (const int c : {' ', '\t', '\n', '\v', '\f', '\r'}) add(c, kCharCSpace);
  for (const int c : {' ', '\t', '\n', '\r'}) add(c, kCharXmlSpace);
  for (const int c : {' ', '\t'}) add(c, kCharHttpSpace);
  for (int c = 0x01; c <= 0x20; ++c) add(c, kCharControlSpace);
  for (int c = 0x00; c <= 0x20; ++c) add(c, kCharNameStop);
  add('>', kCharNameStop);
  add('/', kCharNameStop);
  for (int c = '0'; c <= '9'; ++c) add(c, kCharDigit), add(c, kCharBase64);
  for (int c = 'A'; c <= 'Z'; ++c) add(c, kCharAsciiLetter), add(c, kCharBase64);
  for (int c = 'a'; c <= 'z'; ++c) add(c, kCharAsciiLetter), add(c, kCharBase64);
  add('+', kCharBase64);
  add('/', kCharBase64);
  return table;
}

inline constexpr std::array<std::uint8_t, 256> kTable = MakeTable();

}  // namespace char_class_internal

constexpr bool IsCharClass(char c, CharClass cls) {
  return (char_class_internal::kTable[static_cast<unsigned char>(c)] & cls) != 0;
}

constexpr bool IsDigit(char c) { return IsCharClass(c, kCharDigit); }
constexpr bool IsAsciiLetter(char c) { return IsCharClass(c, kCharAsciiLetter); }

}  // namespace velm
