// Placeholder until the response decoder lands; this whole file is replaced.
#include "base/exception.h"
#include "soap/soap_converter.h"

namespace velm {

void TOPToSoapDomConvert::ProcessResponse(std::string_view, const TIntfMetaData&, const TIntfMethEntry&,
                                          TInvContext&, TSOAPHeaderList&) {
  throw ESOAPDomConvertError("response decoding not available yet");
}

}  // namespace velm
