// Message boxes without a screen: recorded under the system root and answered
// by the test, or by their default button.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "front_end.h"
#include "lumora/cp1252.h"
#include "lumora/message_boxes.h"
#include "lumora/sysroot.h"
#include "win/strings.h"
#include "win/user.h"

namespace lumora {
namespace {

std::mutex g_lock;
// Allocated once and never freed, so a box shown while statics are being destroyed still finds it.
// Use it only with g_lock held.
MessageBoxAnswerer& Answerer() {
  static auto* answerer = new MessageBoxAnswerer;
  return *answerer;
}

std::filesystem::path Folder() {
  auto dir = SystemRoot() / "ui";
  // A failure to create the folder is not reported here; opening the file in it then fails, and
  // LockedFile works as an empty file.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// An open file of the folder held under an exclusive lock.
class LockedFile {
 public:
  // Blocks until every other holder, in this process or another, has closed the file. The lock
  // belongs to this one open, so a thread that opens the same name again while still holding it
  // would wait for itself.
  explicit LockedFile(const char* name)
      : m_fd(::open((Folder() / name).c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {
    if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
  }
  ~LockedFile() {
    // Closing the descriptor also releases the lock.
    if (m_fd >= 0) ::close(m_fd);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  std::string ReadAll() const {
    std::string all;
    char buf[4096];
    ssize_t n;
    ::lseek(m_fd, 0, SEEK_SET);
    while (m_fd >= 0 && (n = ::read(m_fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
    return all;
  }
  void Append(const std::string& s) const {
    if (m_fd >= 0 && ::write(m_fd, s.data(), s.size()) < 0) return;
  }
  void Replace(const std::string& s) const {
    // ReadAll leaves the file offset at the old end. O_APPEND makes the write start at the new
    // end, which is 0 after truncation; without it the file would begin with a gap of zero bytes.
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0) return;
    Append(s);
  }

 private:
  int m_fd;
};

constexpr const char* kLog = "message-boxes.log";
constexpr const char* kAnswers = "message-box-answers.txt";

// One field of a log line: tabs, line breaks and backslashes escaped.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end is kept as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    // Any other escaped character stands for itself, which is how a doubled backslash becomes one.
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// The buttons of each box type, left to right.
constexpr int kButtons[][3] = {
    {IDOK, 0, 0},           {IDOK, IDCANCEL, 0},   {IDABORT, IDRETRY, IDIGNORE},
    {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, 0},      {IDRETRY, IDCANCEL, 0},
};

// The button a box nobody answers returns: the one MB_DEFBUTTONn names, and
// for a yes/no question without one, No.
int DefaultButton(UINT type) {
  UINT kind = type & MB_TYPEMASK;
  // The type mask allows values past the six rows of the table, and those count as a plain OK box.
  if (kind >= std::size(kButtons)) return IDOK;
  UINT def = (type & MB_DEFMASK) >> 8;
  // MB_DEFBUTTON1 is 0, so naming the first button explicitly looks the same as naming none, and
  // gives No as well.
  if (def == 0 && (kind == MB_YESNO || kind == MB_YESNOCANCEL)) return IDNO;
  // MB_DEFBUTTON2 is 0x100, so def is 1 and an OK/Cancel box gives Cancel. A button the box lacks,
  // such as the third of two, falls back to the first.
  return def < 3 && kButtons[kind][def] ? kButtons[kind][def] : kButtons[kind][0];
}

// The first queued answer, taken off the queue; 0 when none is queued.
int TakeQueuedAnswer() {
  // The lock is held from the read to the rewrite, so two processes cannot take the same answer.
  LockedFile file(kAnswers);
  std::istringstream in(file.ReadAll());
  std::string first, rest, line;
  if (!std::getline(in, first)) return 0;
  while (std::getline(in, line)) rest += line + '\n';
  file.Replace(rest);
  // A line that is not a number, or is 0, is used up but counts as no answer.
  return std::atoi(first.c_str());
}

// A person at the screen answers when neither the test nor its queue does.
int AskPerson(HWND owner, const MessageBoxRecord& box) {
  const ui::FrontEnd* frontEnd = ui::ActiveFrontEnd();
  if (!frontEnd) return 0;
  // box.answer still holds the default button at this point, and the front end receives it as
  // defaultButton.
  ui::MessageBoxRequest request{owner, box.caption, box.text, box.type, {}, box.answer};
  UINT kind = box.type & MB_TYPEMASK;
  // Unused places in a row are 0 and are skipped; an unknown type shows OK alone.
  for (int button : kButtons[kind < std::size(kButtons) ? kind : 0])
    if (button) request.buttons.push_back(button);
  return frontEnd->messageBox(request);
}

// Asks each source in turn until one gives a nonzero button: the answerer, the queue, then the
// person. If all give 0, the default already in box.answer stands. The log line is written last,
// so a box is recorded only once it has been answered.
int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  MessageBoxRecord box{GetCurrentProcessId(), caption, text, type, DefaultButton(type)};
  int answer = 0;
  {
    // The answerer runs with g_lock held, so it must not show a box or set an answerer itself. The
    // block ends before the person is asked, so a box left open on screen does not hold up other
    // threads.
    std::lock_guard guard(g_lock);
    if (Answerer()) answer = Answerer()(box);
  }
  if (!answer) answer = TakeQueuedAnswer();
  if (!answer) answer = AskPerson(owner, box);
  if (answer) box.answer = answer;
  std::ostringstream line;
  line << box.pid << '\t' << box.type << '\t' << box.answer << '\t' << Escape(box.caption) << '\t' << Escape(box.text)
       << '\n';
  LockedFile(kLog).Append(line.str());
  return box.answer;
}

}  // namespace

std::vector<MessageBoxRecord> RecordedMessageBoxes() {
  std::vector<MessageBoxRecord> out;
  std::istringstream in(LockedFile(kLog).ReadAll());
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    // Only the first four tabs split the line into pid, type, answer and caption; what follows is
    // the text. Escaping keeps tabs and line breaks out of the fields, so each box is exactly one
    // line.
    for (int i = 0; i < 4; ++i) {
      std::size_t tab = line.find('\t', pos);
      if (tab == std::string::npos) break;
      fields.push_back(line.substr(pos, tab - pos));
      pos = tab + 1;
    }
    // A line with too few fields is skipped.
    if (fields.size() != 4) continue;
    out.push_back({static_cast<DWORD>(std::strtoul(fields[0].c_str(), nullptr, 10)), Unescape(fields[3]),
                   Unescape(line.substr(pos)), static_cast<UINT>(std::strtoul(fields[1].c_str(), nullptr, 10)),
                   std::atoi(fields[2].c_str())});
  }
  return out;
}

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
  std::lock_guard guard(g_lock);
  Answerer() = std::move(answerer);
}

void QueueMessageBoxAnswers(const std::vector<int>& answers) {
  std::string lines;
  for (int a : answers) lines += std::to_string(a) + '\n';
  // New answers go behind those still queued and are taken in the order given.
  LockedFile(kAnswers).Append(lines);
}

}  // namespace lumora

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return lumora::ShowBox(owner, lumora::Cp1252ToUtf8(text ? text : ""), lumora::Cp1252ToUtf8(caption ? caption : "Error"),
                         type);
}

namespace {
std::string WideToUtf8(LPCWSTR s) {
  std::string out;
  if (!s) return out;
  for (; *s; ++s) {
    char32_t c = *s;
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Reading
    // s[1] stays inside the string, since at worst it is the terminator.
    if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
      ++s;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // For example, U+00E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return lumora::ShowBox(owner, WideToUtf8(text), caption ? WideToUtf8(caption) : "Error", type);
}
