// The Still Image monitor's command line as the launcher reads it.
#include <gtest/gtest.h>

#include "StiCommandLine.h"

namespace {

TEST(StiCommandLine, FindsTheInstanceBehindTheHashAndTheEventGuid) {
  struct Case {
    std::string line;
    bool accepted;
    const char* instance;
    const char* guid;
  };
  const Case cases[] = {
      {"\"C:\\Program Files\\Orvane\\Lumora\\evtlaunch.exe\" # /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000 "
       "/StiEvent:{A6C5A715-8C6E-11D2-977A-0000F87A926F}",
       true, "0000", "{A6C5A715-8C6E-11D2-977A-0000F87A926F}"},
      // The digits in the program path are never the instance.
      {"C:\\1234\\evtlaunch.exe # /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0012 /StiEvent:{B441F425-8C6E-11D2-977A-0000F87A926F}",
       true, "0012", "{B441F425-8C6E-11D2-977A-0000F87A926F}"},
      // Of the event argument at most 63 characters count.
      {"x # \\0003 StiEvent:{4126D880-1019-42BA-AA1D-F104D352BB8D}0123456789012345678901234567890", true, "0003",
       "{4126D880-1019-42BA-AA1D-F104D352BB8D}0123456789012345"},
      {"x # /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000 /StiEvent:{A6C5A715} disable#", false, "", ""},
      {"x /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000 /StiEvent:{A6C5A715}", false, "", ""},  // no "#"
      {"C:\\x.exe # /StiDevice:0000 /StiEvent:{A6C5A715}", false, "", ""},       // no backslash behind it
      {"x # /StiEvent:{A6C5A715} \\000", false, "", ""},                         // three characters
      {"x # \\00a0 /StiEvent:{A6C5A715}", false, "", ""},                        // not digits
      {"x # \\0000", false, "", ""},                                             // no "StiEvent:"
      {"x # \\0000 /StiEvent:A6C5A715", false, "", ""},                          // no "{"
      // The "{" beyond the 63 characters.
      {"x # \\0000 /StiEvent:" + std::string(54, ' ') + "{A6C5A715}", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    STI_EVENT_ARGS args;
    ASSERT_EQ(ParseStiCommandLine(c.line, &args), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(args.strInstance, c.instance);
    EXPECT_EQ(args.strEventGuid, c.guid);
  }
}

}  // namespace
