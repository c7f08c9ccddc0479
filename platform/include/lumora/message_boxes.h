// What tests see of message boxes: every box any process of the system root
// showed, and the answers they give. A box takes its answer from this
// process's answerer, else from the root's queue of answers (for programs a
// test starts), else it is its default button (win/user.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace lumora {

struct MessageBoxRecord {
  DWORD pid = 0;
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
  UINT type = 0;
  int answer = 0;  // the button it returned
};

// Every box shown under this system root, in order.
std::vector<MessageBoxRecord> RecordedMessageBoxes();

// Answers this process's boxes; `box.answer` holds the default button. A
// null answerer removes it.
using MessageBoxAnswerer = std::function<int(const MessageBoxRecord& box)>;
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// Appends answers that the next boxes of any process take, one each, in order.
void QueueMessageBoxAnswers(const std::vector<int>& answers);

}  // namespace lumora
