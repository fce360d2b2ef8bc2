// A set of enumeration values stored as bits, the value being the bit
// position: the form every option set of the program takes.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace velm {

template <typename Option, typename Storage = std::uint32_t>
class TOptionSet {
 public:
  constexpr TOptionSet() = default;
  constexpr explicit TOptionSet(Storage bits) : bits_(bits) {}
  constexpr TOptionSet(std::initializer_list<Option> options) {
    for (const Option option : options) Include(option);
  }

  constexpr void Include(Option option) { bits_ = static_cast<Storage>(bits_ | Mask(option)); }
  constexpr void Exclude(Option option) { bits_ = static_cast<Storage>(bits_ & ~Mask(option)); }
  constexpr void Set(Option option, bool on) { on ? Include(option) : Exclude(option); }
  constexpr bool Contains(Option option) const { return (bits_ & Mask(option)) != 0; }
  constexpr Storage Bits() const { return bits_; }
  friend constexpr bool operator==(TOptionSet, TOptionSet) = default;

 private:
  Storage bits_ = 0;

  static constexpr Storage Mask(Option option) {
    return static_cast<Storage>(Storage{1} << static_cast<unsigned>(option));
  }
};

}  // namespace velm
