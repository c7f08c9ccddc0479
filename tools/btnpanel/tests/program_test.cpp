// The program as the user or the button event launcher starts it: its own
// resources, or those of the library named after it beside it.
#include <gtest/gtest.h>

#include "lumora/message_boxes.h"
#include "lumora/process_start.h"
#include "win/process.h"
#include "win/threads.h"
#include "run_program.h"

namespace {

constexpr char kProgram[] = "C:\\Program Files\\Orvane\\Lumora\\btnpanel.exe";

DWORD Start() { return lumora::test::RunToExit(std::string("\"") + kProgram + "\"", 999); }

TEST(BtnPanelProgram, TakesItsTextsFromTheLibraryNamedAfterIt) {
  ASSERT_TRUE(lumora::InstallProgram(kProgram, BTNPANEL_PROGRAM));
  // No scan manager is installed: the scanner is not found.
  EXPECT_EQ(Start(), 0u);
  ASSERT_TRUE(lumora::InstallProgram("C:\\Program Files\\Orvane\\Lumora\\btnpanel.dll", BTNPANEL_TRANSLATED));
  EXPECT_EQ(Start(), 0u);
  const auto boxes = lumora::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption + ": " + boxes[0].text, "KQ Key Mapping: Scanner not found");
  EXPECT_EQ(boxes[1].caption + ": " + boxes[1].text, "KQ Tastenbelegung: Scanner nicht gefunden");
  EXPECT_NE(boxes[0].pid, GetCurrentProcessId());
}

}  // namespace
