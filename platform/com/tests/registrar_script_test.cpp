/*
 * Checks the parser that turns registrar script text into a tree of root keys, keys and values.
 * The first test walks the tree of one realistic script, the second checks the type number and
 * exact bytes of each kind of value, and the third feeds in text that must be refused with an
 * error message. No test here touches the registry: the results are compared in memory, as the
 * bytes that a value would hold.
 */
#include <gtest/gtest.h>

#include "registrar_script.h"

namespace {

using lumora::com::KeyFlag;
using lumora::com::ParseRegistrarScript;
using lumora::com::Replacements;
using lumora::com::ScriptRootKey;

// Copies the bytes by range, not as a C string, so a terminating NUL stays in the result and the
// comparisons below can check for it.
std::string Text(const std::vector<BYTE>& data) { return std::string(data.begin(), data.end()); }

TEST(RegistrarScript, ParsesAClassScriptWithReplacementsInsideTokens) {
  constexpr char kScript[] = R"(HKCR
{
	test.Thing.1 = s 'Thing Class'
	{
		CLSID = s '%CLSID%'
	}
	NoRemove CLSID
	{
		ForceRemove %CLSID% = s 'Thing Class'
		{
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s 'it''s {LIB}'
		}
		Delete Stale
	}
}
HKLM { Software { val Count = d '0x10' } }
)";
  // A path with a quote and braces stays one value: replacements never parse as script.
  const Replacements repl = {{"module", "C:\\Bob's {x}\\thing.dll"}, {"CLSID", "{AB}"}};
  std::string error;
  // The script says %MODULE% while the table says "module", so this also checks that replacement
  // names match without regard to case.
  auto roots = ParseRegistrarScript(kScript, repl, &error);
  ASSERT_TRUE(roots) << error;
  ASSERT_EQ(roots->size(), 2u);

  const auto& hkcr = (*roots)[0];
  EXPECT_EQ(hkcr.root, ScriptRootKey::kClassesRoot);
  ASSERT_EQ(hkcr.keys.size(), 2u);
  const auto& progid = hkcr.keys[0];
  EXPECT_EQ(progid.name, "test.Thing.1");
  EXPECT_EQ(progid.flag, KeyFlag::kNone);
  EXPECT_EQ(Text(progid.defaultValue->data), std::string("Thing Class", 12));  // REG_SZ with its NUL
  // Four characters and the NUL make 5; the explicit length is needed because a plain literal
  // would drop the NUL from the expected string.
  EXPECT_EQ(Text(progid.keys[0].defaultValue->data), std::string("{AB}", 5));

  const auto& clsid = hkcr.keys[1];
  EXPECT_EQ(clsid.flag, KeyFlag::kNoRemove);
  // The script gives CLSID no "= ..." part, and that leaves the default value unset, which differs
  // from an empty string.
  EXPECT_FALSE(clsid.defaultValue);
  ASSERT_EQ(clsid.keys.size(), 2u);
  const auto& cls = clsid.keys[0];
  EXPECT_EQ(cls.name, "{AB}");
  EXPECT_EQ(cls.flag, KeyFlag::kForceRemove);
  const auto& server = cls.keys[0];
  // The path has 22 characters, and the NUL makes 23. Its quote, space and braces arrive
  // unchanged.
  EXPECT_EQ(Text(server.defaultValue->data), std::string("C:\\Bob's {x}\\thing.dll", 23));
  ASSERT_EQ(server.values.size(), 1u);
  EXPECT_EQ(server.values[0].name, "ThreadingModel");
  // Type 1 is REG_SZ.
  EXPECT_EQ(server.values[0].type, 1u);
  EXPECT_EQ(cls.keys[1].name, "TypeLib");
  // The doubled quote in the script stands for one quote: "it's {LIB}" is 10 characters, plus the
  // NUL. The braces inside quotes open no block.
  EXPECT_EQ(Text(cls.keys[1].defaultValue->data), std::string("it's {LIB}", 11));
  EXPECT_EQ(clsid.keys[1].flag, KeyFlag::kDelete);

  const auto& hklm = (*roots)[1];
  EXPECT_EQ(hklm.root, ScriptRootKey::kLocalMachine);
  // The hex text 0x10 is 16, stored as a four-byte DWORD with its lowest byte first.
  EXPECT_EQ(hklm.keys[0].values[0].data, (std::vector<BYTE>{0x10, 0, 0, 0}));
}

TEST(RegistrarScript, EncodesEachValueType) {
  struct Case {
    const char* value;
    DWORD type;
    std::vector<BYTE> data;
  };
  // The numbers are the registry's own: 1 REG_SZ, 2 REG_EXPAND_SZ, 3 REG_BINARY, 4 REG_DWORD and 7
  // REG_MULTI_SZ. In the expandable string a doubled percent sign becomes a single one. In the
  // multi-string the two script characters \0 separate the items, and the list ends with a second
  // NUL after that of its last item. 0X0102 is 258, hence the bytes 02 01 00 00.
  const Case cases[] = {
      {"s 'ab'", 1, {'a', 'b', 0}},
      {"S ''", 1, {0}},
      {"e '%%x%%'", 2, {'%', 'x', '%', 0}},
      {"d '4294967295'", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"d 0X0102", 4, {0x02, 0x01, 0, 0}},
      {"b '00A1ff'", 3, {0x00, 0xA1, 0xFF}},
      {"m 'a\\0bc'", 7, {'a', 0, 'b', 'c', 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each value goes into the same smallest script, so the result is found at root 0, key 0,
    // value 0.
    std::string script = std::string("HKCU { K { val V = ") + c.value + " } }";
    std::string error;
    auto roots = ParseRegistrarScript(script, {}, &error);
    ASSERT_TRUE(roots) << error;
    const auto& v = (*roots)[0].keys[0].values[0];
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.data, c.data);
  }
}

TEST(RegistrarScript, RefusesMalformedScripts) {
  // 4294967296 is one more than a DWORD can hold; its neighbour 4294967295 is accepted in the test
  // above.
  const char* cases[] = {
      "HKXX { K }",                        // unknown root
      "HKCR { K = s 'x' ",                 // block not closed
      "HKCR { K = s 'x }",                 // quote not closed
      "HKCR { K = s '%NOPE%' }",           // no such replacement
      "HKCR { K = s '50%' }",              // a lone percent sign
      "HKCR { K { val V = d '12x' } }",    // not a number
      "HKCR { K { val V = d '4294967296' } }",
      "HKCR { K { val V = b 'ABC' } }",    // odd digits
      "HKCR { val V = s 'x' }",            // a value needs a key
      "HKCR { Delete K { L } }",           // Delete takes no body
      "HKCR { K = q 'x' }",                // unknown type
      "HKCR { K = s }",                    // no data
      "HKCR { ForceRemove }",              // no name
      "HKCR K",
  };
  for (const char* script : cases) {
    SCOPED_TRACE(script);
    std::string error;
    // MODULE is supplied but %NOPE% is not, so that case fails on the missing name and not on an
    // empty table.
    EXPECT_FALSE(ParseRegistrarScript(script, {{"MODULE", "m"}}, &error));
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  // Blank text is a valid script with no roots: the optional is set and its vector is empty,
  // unlike the unset optional of a refusal.
  auto empty = ParseRegistrarScript(" \r\n", {}, &error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
