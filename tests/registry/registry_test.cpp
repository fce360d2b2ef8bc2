// The contract and type registries: the SOAPAction modes, parameter
// options and the defaults for what is not registered.
#include "registry/invokable_registry.h"
#include "registry/types.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

const TTypeInfo kProbeInfo{TTypeKind::Interface, "IProbe"};
const TGUID kProbeGuid{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
// Every test builds its own registry, so registrations of this descriptor never carry over between
// tests.
const TInterfaceDescriptor kProbe{&kProbeInfo, "IProbe", "ProbeUnit", kProbeGuid, nullptr, {}};

// A fresh registry answers lookups on an unknown interface with fallbacks, not failures. The names
// pass through unchanged, and "Result;Return" is given as the return names.
TEST(InvokableRegistry, UnregisteredInterfaceYieldsDefaults) {
  const TInvokableClassRegistry registry;
  EXPECT_EQ(registry.GetActionURIOfInfo(&kProbeInfo, "Op", 0), "");
  EXPECT_EQ(registry.GetNamespaceByGUID(kProbeGuid), "");
  EXPECT_EQ(registry.GetMethExternalName(&kProbeInfo, "Op"), "Op");
  EXPECT_EQ(registry.GetParamExternalName(&kProbeInfo, "Op", "p"), "p");
  EXPECT_EQ(registry.GetIntfInvokeOptions(&kProbeInfo).Bits(), 0u);
  EXPECT_EQ(registry.GetInterfaceTypeInfo(kProbeGuid), nullptr);
  EXPECT_EQ(registry.GetReturnParamNames(&kProbeInfo), "Result;Return");
}

// With an empty namespace, the first registration derives "urn:" + unit name + "-" + interface
// name. The second registration, with "urn:other", is ignored.
TEST(InvokableRegistry, NamespaceWithoutOneIsDerivedAndSecondRegistrationChangesNothing) {
  TInvokableClassRegistry registry;
  registry.RegisterInterface(kProbe, "", "utf-8", "", "");
  registry.RegisterInterface(kProbe, "urn:other", "utf-8", "", "");
  EXPECT_EQ(registry.GetNamespaceByGUID(kProbeGuid), "urn:ProbeUnit-IProbe");
  // A derived namespace does not set ioHasNamespace; only an explicitly given namespace would.
  EXPECT_FALSE(registry.GetIntfInvokeOptions(&kProbeInfo).Contains(ioHasNamespace));
  // Without any SOAPAction registration: namespace, '#' and the name.
  EXPECT_EQ(registry.GetActionURIOfInfo(&kProbeInfo, "Op", 0), "urn:ProbeUnit-IProbe#Op");
}

// Only the first %operationName% is replaced. An empty operation name leaves the template
// untouched instead of removing the mark.
TEST(InvokableRegistry, DefaultActionReplacesOnlyTheFirstMark) {
  TInvokableClassRegistry registry;
  registry.RegisterInterface(kProbe, "urn:probe", "utf-8", "", "");
  registry.RegisterDefaultSOAPAction(&kProbeInfo, "a#%operationName%/%operationName%");
  EXPECT_EQ(registry.GetActionURIOfInfo(&kProbeInfo, "Op", 0), "a#Op/%operationName%");
  EXPECT_EQ(registry.GetActionURIOfInfo(&kProbeInfo, "", 0), "a#%operationName%/%operationName%");
}

// The first character, '|', is taken as the separator. The empty entry between "second" and
// "fourth" is kept, so later indexes stay aligned. An index past the end, or a negative one, gives
// "".
TEST(InvokableRegistry, ActionListIsSplitAtItsFirstCharacter) {
  TInvokableClassRegistry registry;
  registry.RegisterInterface(kProbe, "urn:probe", "utf-8", "", "");
  registry.RegisterAllSOAPActions(&kProbeInfo, "|first|second||fourth");
  const struct {
    int index;
    const char* action;
  } cases[] = {{0, "first"}, {1, "second"}, {2, ""}, {3, "fourth"}, {4, ""}, {-1, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(registry.GetActionURIOfInfo(&kProbeInfo, "Op", c.index), c.action) << c.index;
  }
}

// Operation and parameter names match regardless of case, so the second registration updates the
// same entry. The wire name and namespace are replaced, while the options are ORed: 1 | 4 = 5.
TEST(InvokableRegistry, ParamInfoCreatesEntriesAndAddsOptions) {
  TInvokableClassRegistry registry;
  registry.RegisterInterface(kProbe, "urn:probe", "utf-8", "", "");
  registry.RegisterParamInfo(&kProbeInfo, "Op", "a_", "a", "urn:ns", 1);
  registry.RegisterParamInfo(&kProbeInfo, "OP", "A_", "b", "", 4);
  std::string wire, nameSpace;
  std::uint32_t options;
  registry.GetParamInfo(&kProbeInfo, "op", "a_", wire, nameSpace, options);
  EXPECT_EQ(wire, "b");
  EXPECT_EQ(nameSpace, "");
  EXPECT_EQ(options, 5u);
  // Registering return names replaces the "Result;Return" default.
  registry.RegisterReturnParamNames(&kProbeInfo, "Out");
  EXPECT_EQ(registry.GetReturnParamNames(&kProbeInfo), "Out");
}

// The global type registry can map several entries to the same type info. InfoToURI reports the
// first one, for example "float" for Single and "base64Binary" for byte arrays. An interface type
// has no XML Schema mapping, so the lookup returns false.
TEST(TypeRegistry, FirstEntryForATypeWins) {
  const struct {
    const TTypeInfo* info;
    const char* name;
  } cases[] = {
      {&TypeInfo_String, "string"},   {&TypeInfo_Integer, "int"},
      {&TypeInfo_Boolean, "boolean"}, {&TypeInfo_Double, "double"},
      {&TypeInfo_Single, "float"},    {&TypeInfo_TByteDynArray, "base64Binary"},
      {&TypeInfo_TXSDateTime, "dateTime"},
  };
  for (const auto& c : cases) {
    std::string uri, name;
    ASSERT_TRUE(RemTypeRegistry().InfoToURI(c.info, uri, name)) << c.name;
    EXPECT_EQ(uri, "http://www.w3.org/2001/XMLSchema");
    EXPECT_EQ(name, c.name);
  }
  std::string uri, name;
  EXPECT_FALSE(RemTypeRegistry().InfoToURI(&kProbeInfo, uri, name));
}

}  // namespace
}  // namespace velm
