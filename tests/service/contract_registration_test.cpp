// The report service contract as the contract registry records it: its
// namespace, SOAPAction, options and parameter wire names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "registry/invokable_registry.h"
#include "service/report_service.h"

namespace velm {
namespace {

// The lookups below all go through the global InvRegistry(). They check the registration made by
// the service code itself, not by the tests.
const TTypeInfo* Contract() {
  return &TypeInfo_ICDSReportPublicInterface;
}

TEST(ContractRegistration, RecordsNamespaceActionAndOptions) {
  InterfaceMapItem entry;
  ASSERT_TRUE(InvRegistry().GetInterfaceEntry(Contract(), entry));
  EXPECT_EQ(entry.Name, "ICDSReportPublicInterface");
  EXPECT_EQ(entry.UnitName, "ICDSReportPublicInterface1");
  EXPECT_EQ(entry.Namespace, "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface");
  EXPECT_EQ(entry.WSDLEncoding, "utf-8");
  EXPECT_EQ(entry.SOAPAction, "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface#%operationName%");
  EXPECT_TRUE(entry.ExtName.empty());
  EXPECT_TRUE(entry.Documentation.empty());
  // Exactly these two bits are set, because the registration gives both a namespace and a default
  // SOAPAction explicitly.
  EXPECT_EQ(entry.InvokeOptions.Bits(), (1u << ioHasDefaultSOAPAction) | (1u << ioHasNamespace));
  std::vector<std::string> methods;
  // Methods holds only these five operations, the same five whose underscored parameters get wire
  // names below.
  for (const auto& method : entry.Methods) methods.push_back(method.Name);
  EXPECT_EQ(methods, (std::vector<std::string>{"AddReport", "ModifyReport", "AddAttachment",
                                               "AddZipAttachment", "SaveQuery"}));
  // Looking the contract up by type info and by GUID must agree with the recorded entry.
  EXPECT_EQ(InvRegistry().GetIntfInvokeOptions(Contract()), entry.InvokeOptions);
  EXPECT_EQ(InvRegistry().GetNamespaceByGUID(IID_ICDSReportPublicInterface), entry.Namespace);
  EXPECT_EQ(InvRegistry().GetInterfaceTypeInfo(IID_ICDSReportPublicInterface), Contract());
  EXPECT_EQ(InvRegistry().GetReturnParamNames(Contract()), "Result;Return");
}

// Operation i takes index i in the action list. Its name is read from the metadata past the
// kBaseMethodCount base entries. The expected action is the template with the mark replaced by
// that name.
TEST(ContractRegistration, EveryOperationHasItsSOAPAction) {
  const auto& md = ReportServiceMetaData();
  for (int i = 0; i < kReportOperationCount; ++i) {
    const std::string& name = md.MDA[static_cast<std::size_t>(kBaseMethodCount + i)].Name;
    EXPECT_EQ(InvRegistry().GetActionURIOfInfo(Contract(), name, i),
              "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface#" + name);
    EXPECT_EQ(InvRegistry().GetMethExternalName(Contract(), name), name);
  }
}

// A parameter's wire name loses its trailing underscore only where it was registered. The match
// ignores case ("savequery", "DEFAULT_"). Parameters without an underscore, those of unregistered
// operations and unknown operations all keep their names.
TEST(ContractRegistration, ParameterWireNames) {
  const struct {
    const char* method;
    const char* param;
    const char* wire;
  } cases[] = {
      {"SaveQuery", "Name_", "Name"},
      {"SaveQuery", "Default_", "Default"},
      {"savequery", "DEFAULT_", "Default"},
      {"AddReport", "Platform_", "Platform"},
      {"ModifyReport", "platform_", "Platform"},
      {"AddAttachment", "Name_", "Name"},
      {"AddZipAttachment", "Name_", "Name"},
      {"SaveQuery", "Query", "Query"},
      {"Search", "Start_Row", "Start_Row"},
      {"NoSuchOperation", "x_", "x_"},
  };
  for (const auto& c : cases) {
    // Presetting "stale" and 99 proves that GetParamInfo overwrites both outputs, even for an
    // unknown operation.
    std::string wire, nameSpace = "stale";
    std::uint32_t options = 99;
    InvRegistry().GetParamInfo(Contract(), c.method, c.param, wire, nameSpace, options);
    EXPECT_EQ(wire, c.wire) << c.method << "." << c.param;
    EXPECT_EQ(nameSpace, "") << c.method << "." << c.param;
    EXPECT_EQ(options, 0u) << c.method << "." << c.param;
  }
}

}  // namespace
}  // namespace velm
