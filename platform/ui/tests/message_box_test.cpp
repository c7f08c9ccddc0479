// Message boxes: recorded with their texts and type, answered by the test,
// else by the default button.
#include <gtest/gtest.h>

#include "lumora/message_boxes.h"
#include "windows.h"

namespace {

// A default-button flag picks by position, so MB_DEFBUTTON3 on MB_YESNOCANCEL gives IDCANCEL.
// Without a flag, boxes with Yes and No still expect IDNO, their second button, while MB_OKCANCEL
// expects its first, IDOK.
TEST(MessageBox, UnansweredBoxGivesItsDefaultButton) {
  struct Case {
    UINT type;
    int answer;
  } cases[] = {
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONINFORMATION, IDNO},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBoxA(nullptr, "t", "c", c.type), c.answer) << c.type;
}

TEST(MessageBox, AnswererSeesTheBoxAndItsTextsAreRecorded) {
  // The record list is shared by the whole process and may already hold boxes from other tests, so
  // only entries past this count are examined.
  std::size_t before = lumora::RecordedMessageBoxes().size();
  lumora::MessageBoxRecord seen;
  lumora::SetMessageBoxAnswerer([&](const lumora::MessageBoxRecord& box) {
    seen = box;
    return IDYES;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "Line one\nTab\there \xE9", "Caption", MB_YESNO | MB_ICONERROR), IDYES);
  EXPECT_EQ(seen.answer, IDNO);  // the default, before the answer
  EXPECT_EQ(seen.type, MB_YESNO | MB_ICONERROR);
  // The answerer writes to the local `seen` by reference, so it must be removed before the test
  // returns. The next box then gets its default.
  lumora::SetMessageBoxAnswerer(nullptr);
  EXPECT_EQ(MessageBoxW(nullptr, u"Wide \u00e9\u20ac", nullptr, MB_OK), IDOK);

  auto boxes = lumora::RecordedMessageBoxes();
  // Both boxes are recorded, whether the answerer or the default decided. Text is kept as UTF-8:
  // the single byte E9 becomes C3 A9.
  ASSERT_EQ(boxes.size(), before + 2);
  boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(boxes[0].text, "Line one\nTab\there \xC3\xA9");
  EXPECT_EQ(boxes[0].caption, "Caption");
  EXPECT_EQ(boxes[0].answer, IDYES);
  EXPECT_EQ(boxes[1].text, "Wide \xC3\xA9\xE2\x82\xAC");
  // A null caption is recorded as "Error".
  EXPECT_EQ(boxes[1].caption, "Error");
  EXPECT_EQ(boxes[1].pid, GetCurrentProcessId());
}

TEST(MessageBox, QueuedAnswersAreTakenInOrder) {
  lumora::QueueMessageBoxAnswers({IDCANCEL, IDRETRY});
  EXPECT_EQ(MessageBoxA(nullptr, "1", "c", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "2", "c", MB_RETRYCANCEL), IDRETRY);
  // Two answers were queued and two taken, so the third box falls back to its default.
  EXPECT_EQ(MessageBoxA(nullptr, "3", "c", MB_OKCANCEL), IDOK);
}

}  // namespace
