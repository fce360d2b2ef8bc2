// Run-time description of a remote interface: its operations, their
// parameters and result types, as the SOAP layer reads them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "registry/types.h"

namespace velm {

// Interface identifier.
struct TGUID {
  std::uint32_t D1;
  std::uint16_t D2, D3;
  std::array<std::uint8_t, 8> D4;
  friend bool operator==(const TGUID&, const TGUID&) = default;
};

// How a parameter is passed.
enum TParamFlag : std::uint8_t {
  pfVar = 1 << 0,
  pfConst = 1 << 1,
  pfArray = 1 << 2,
  pfAddress = 1 << 3,
  pfReference = 1 << 4,
  pfOut = 1 << 5,
  pfResult = 1 << 6,
};

struct TIntfParamEntry {
  std::uint8_t Flags = 0;
  std::string Name;
  const TTypeInfo* Info = nullptr;
};

struct TIntfMethEntry {
  std::string Name;
  int Pos = 0;  // position among the interface's entries, base operations included
  int ParamCount = 0;
  const TTypeInfo* ResultInfo = nullptr;  // none for operations without a result
  std::vector<TIntfParamEntry> Params;
  const TTypeInfo* SelfInfo = nullptr;
  bool HasRTTI = true;
};

// The first three entries of MDA are the base operations every interface
// has (query interface, add reference, release); contract operation i is
// entry 3 + i.
inline constexpr int kBaseMethodCount = 3;

struct TIntfMetaData {
  std::string Name;
  std::string UnitName;
  std::vector<TIntfMethEntry> MDA;
  TGUID IID{};
  const TTypeInfo* Info = nullptr;
  std::vector<const TTypeInfo*> AncInfo;
  int NumAnc = 0;
};

}  // namespace velm
