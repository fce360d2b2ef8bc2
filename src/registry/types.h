// The value types that service operations pass and return, their run-time
// type descriptors, and the type registry that names them in XML Schema.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// A counted byte array; empty and absent are the same value.
using TByteDynArray = std::vector<std::uint8_t>;

// A date-time value object. Absent arguments are null pointers.
class TXSDateTime {
 public:
  int Year = 0;  // with sign
  int Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
  std::string FractionalSeconds;  // digits after the decimal point, if any
  int HourOffset = 0, MinuteOffset = 0;
  bool UseZeroOffset = false;     // the value is in UTC
  bool NegativeOffset = false;
  bool HasOffset = false;
};
using TXSDateTimePtr = std::shared_ptr<TXSDateTime>;

enum class TTypeKind : std::uint8_t {
  String, Integer, Boolean, Double, Single, ByteArray, DateTime, Interface,
};

// Run-time descriptor of a type: what the metadata and the registries key on.
struct TTypeInfo {
  TTypeKind Kind;
  const char* Name;
};

// Descriptors of the built-in value types.
extern const TTypeInfo TypeInfo_String;
extern const TTypeInfo TypeInfo_Integer;
extern const TTypeInfo TypeInfo_Boolean;
extern const TTypeInfo TypeInfo_Double;
extern const TTypeInfo TypeInfo_Single;
extern const TTypeInfo TypeInfo_TByteDynArray;
extern const TTypeInfo TypeInfo_TXSDateTime;

inline constexpr std::string_view kXmlSchemaNamespace = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kSoapEncodingNamespace = "http://schemas.xmlsoap.org/soap/encoding/";

// Maps value types to a namespace and an XML type name; the first entry
// registered for a type wins. One lock covers each registration or lookup.
class TRemotableTypeRegistry {
 public:
  void RegisterXSInfo(const TTypeInfo* info, std::string_view uri, std::string_view name);
  // False when the type is not registered.
  bool InfoToURI(const TTypeInfo* info, std::string& uri, std::string& name) const;

 private:
  struct Entry {
    const TTypeInfo* info;
    std::string uri;
    std::string name;
  };
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

// The process's type registry, holding the built-in types from the start.
TRemotableTypeRegistry& RemTypeRegistry();

}  // namespace velm
