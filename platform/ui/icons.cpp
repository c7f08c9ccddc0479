// Icons from a module's ICON resources (a group icon with its images) and the
// system icons. Loading the same icon at the same size again gives the same
// handle, as a shared icon does; the handles live as long as the process.
#include "icons.h"

#include <deque>
#include <mutex>


namespace lumora::ui {
namespace {

// Guards the icon list for both adding and looking up, since icons may be loaded from any thread.
std::mutex g_lock;
// A handle is the address of its entry. Adding at the end of a deque never moves the entries
// already there, as a vector would when it grows. The list is allocated once and never freed, so
// handles stay good even while statics are being destroyed at exit.
std::deque<IconInfo>& Icons() {
  static auto* icons = new std::deque<IconInfo>;
  return *icons;
}

bool Same(const IconInfo& a, const IconInfo& b) {
  return a.module == b.module && a.id == b.id && a.name == b.name && a.cx == b.cx && a.cy == b.cy;
}

HICON Intern(const IconInfo& info) {
  std::lock_guard guard(g_lock);
  for (auto& icon : Icons())
    if (Same(icon, info)) return reinterpret_cast<HICON>(&icon);
  Icons().push_back(info);
  return reinterpret_cast<HICON>(&Icons().back());
}

HICON Load(HINSTANCE instance, LPCSTR name, int cx, int cy) {
  IconInfo info;
  info.cx = cx;
  info.cy = cy;
  if (IS_INTRESOURCE(name)) info.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  else info.name = name;
  if (!instance) {
    // Without a module only the ids 32512 to 32518 are accepted. A string name leaves id at 0 and
    // so fails here too.
    if (info.id < 32512 || info.id > 32518) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    return Intern(info);
  }
  if (!FindResourceA(instance, name, RT_GROUP_ICON)) return nullptr;  // its error stays
  info.module = instance;
  return Intern(info);
}

}  // namespace

// Compares addresses and never follows the given handle, so a null or made-up value just gives
// false.
bool DescribeIcon(HICON icon, IconInfo* info) {
  std::lock_guard guard(g_lock);
  for (auto& known : Icons()) {
    if (reinterpret_cast<HICON>(&known) != icon) continue;
    if (info) *info = known;
    return true;
  }
  return false;
}

}  // namespace lumora::ui

HICON LoadIconA(HINSTANCE hInstance, LPCSTR name) {
  return lumora::ui::Load(hInstance, name, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
}

HICON LoadIconW(HINSTANCE hInstance, LPCWSTR name) {
  // An integer id must be passed on before the string is built, because it is no pointer to text.
  if (IS_INTRESOURCE(name)) return LoadIconA(hInstance, reinterpret_cast<LPCSTR>(name));
  std::u16string wide(name);
  std::string narrow(wide.begin(), wide.end());  // resource names are ASCII
  return LoadIconA(hInstance, narrow.c_str());
}

HANDLE LoadImageA(HINSTANCE hInstance, LPCSTR name, UINT type, int cx, int cy, UINT) {
  if (type != IMAGE_ICON) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A size of 0 means the default icon size, set for width and height separately.
  if (!cx) cx = GetSystemMetrics(SM_CXICON);
  if (!cy) cy = GetSystemMetrics(SM_CYICON);
  return lumora::ui::Load(hInstance, name, cx, cy);
}

// Frees nothing: the entry is shared by everyone who loaded the same icon, so destroying it twice
// succeeds both times.
BOOL DestroyIcon(HICON icon) { return lumora::ui::DescribeIcon(icon, nullptr) ? TRUE : FALSE; }

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return 1024;
    case SM_CYSCREEN: return 768;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
  }
}

BOOL IsIconic(HWND) { return FALSE; }
HDC GetDC(HWND) { return nullptr; }
int ReleaseDC(HWND, HDC) { return 0; }
BOOL DrawIcon(HDC dc, int, int, HICON icon) { return dc && icon ? TRUE : FALSE; }
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) { return IsWindow(hwnd); }
BOOL UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }
