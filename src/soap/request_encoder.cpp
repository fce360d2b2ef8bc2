// Placeholder until the request encoder lands; this whole file is replaced.
#include "base/exception.h"
#include "soap/soap_converter.h"

namespace velm {

std::string TOPToSoapDomConvert::InvContextToMsg(const TIntfMetaData&, int, const TInvContext&,
                                                 const TSOAPHeaderList&) {
  throw ESOAPDomConvertError("request encoding not available yet");
}

}  // namespace velm
