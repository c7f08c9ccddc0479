// The registrar against the registry: a class script run forwards and
// backwards, with ForceRemove, NoRemove and Delete keys and foreign content
// that must survive.
#include <gtest/gtest.h>

#include "atl/statreg.h"
#include "registry_probe.h"
#include "win/oleauto.h"

namespace {

using comtest::KeyExists;
using comtest::ReadDword;
using comtest::ReadString;
using comtest::WriteString;

constexpr char16_t kScript[] = uR"(HKCR
{
	Lumora.Thing.1 = s 'Thing Class'
	{
		CLSID = s '{AAAAAAAA-0000-0000-0000-000000000001}'
	}
	NoRemove CLSID
	{
		ForceRemove {AAAAAAAA-0000-0000-0000-000000000001} = s 'Thing Class'
		{
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
		}
	}
	Shared
	{
		Sub = s 'x'
		val Mine = d '5'
	}
	Delete Obsolete
}
)";
const std::string kClassKey = "CLSID\\{AAAAAAAA-0000-0000-0000-000000000001}";

class Registrar : public testing::Test {
 protected:
  void SetUp() override { m_registrar.AddReplacement(u"module", u"C:\\Program Files\\Thing's\\thing.dll"); }
  CRegObject m_registrar;
};

TEST_F(Registrar, RegistersForwardsAndUnregistersBackwards) {
  // An older registration of the class, a key shared with another program
  // and a key the script retires.
  WriteString(HKEY_CLASSES_ROOT, kClassKey + "\\Stale", "", "old");
  WriteString(HKEY_CLASSES_ROOT, "Shared", "Keep", "theirs");
  WriteString(HKEY_CLASSES_ROOT, "Obsolete\\Deep", "", "gone");

  ASSERT_EQ(m_registrar.StringRegister(kScript), S_OK);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Lumora.Thing.1"), "Thing Class");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Lumora.Thing.1\\CLSID"), "{AAAAAAAA-0000-0000-0000-000000000001}");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassKey), "Thing Class");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey + "\\Stale"));  // ForceRemove made the key anew
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32"), "C:\\Program Files\\Thing's\\thing.dll");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Shared\\Sub"), "x");
  EXPECT_EQ(ReadDword(HKEY_CLASSES_ROOT, "Shared", "Mine"), 5u);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Obsolete"));

  ASSERT_EQ(m_registrar.StringUnregister(kScript), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Lumora.Thing.1"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));  // NoRemove: stays though empty now
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Shared\\Sub"));
  EXPECT_FALSE(ReadDword(HKEY_CLASSES_ROOT, "Shared", "Mine"));
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Shared", "Keep"), "theirs");  // not the script's: the key stays

  // Unregistering what is gone already changes nothing and succeeds.
  EXPECT_EQ(m_registrar.StringUnregister(kScript), S_OK);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Shared", "Keep"), "theirs");
}

TEST_F(Registrar, AFailedRegistrationTakesBackWhatItMade) {
  lumora::DenyRegistryAccess(HKEY_CLASSES_ROOT, "Shared", KEY_ALL_ACCESS);
  EXPECT_EQ(m_registrar.StringRegister(kScript), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  lumora::ClearRegistryAccessDenials();
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Lumora.Thing.1"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));

  // A script that does not parse changes nothing.
  EXPECT_EQ(m_registrar.StringRegister(u"HKCR { Half = s 'x' { }"), DISP_E_EXCEPTION);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Half"));
  // A replacement the script needs but nobody gave.
  m_registrar.ClearReplacements();
  EXPECT_EQ(m_registrar.StringRegister(kScript), DISP_E_EXCEPTION);
}

}  // namespace
