/*
 * Runs the program from start to end: InitInstance lets one copy in, finds a scanner, looks up its
 * model, tries the document-scan application and shows the modal sheet. Each step feeds the next:
 * the device record gives m_Index, the index gives m_Model, and the model gives the button count
 * and registry key. A missing scanner or an unknown model ends the run with a box, while a missing
 * document-scan application only leads to sheet kind 1. The free functions at the top convert and
 * load texts for the other sources too.
 */
#include "PadConfApp.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Models.h"
#include "PadConfDlg.h"
#include "resource.h"
#include "windows.h"

namespace {

// Keeps a second copy of the program from running.
constexpr char kInstanceMutex[] = "{B2F7C5A0-3D61-4E8A-9C14-5130BA9E1D01}";
constexpr char kLogSwitchKey[] = "SOFTWARE\\Orvane\\Lumora\\pvulog";
constexpr char kLogFile[] = "c:\\pvu.log";
constexpr DWORD kScanManagerContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
// A log line with its CR LF and terminator fits this buffer.
constexpr size_t kLogLineBuffer = 512;

// Looks for the model number anywhere in the device name, so "Scanner 5630 USB" passes. This is
// only a first sieve: InitInstance later compares ModelString exactly through FindModel.
bool NamesSupportedModel(const SCNMGR_DEVICE_INFO& info) {
  const CString name = NarrowText(info.wszName, std::size(info.wszName));
  return name.Find(kModel5630) >= 0 || name.Find(kModel5130) >= 0;
}

}  // namespace

CPadConfApp* PadConfApp() { return static_cast<CPadConfApp*>(AfxGetApp()); }

CString LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

CString NarrowText(const WCHAR* text, size_t capacity) {
  size_t n = 0;
  while (n < capacity && text[n]) ++n;
  if (n == 0) return "";
  // Two bytes per character leave room for double-byte code pages: 10 characters get 21 bytes. The
  // resize below cuts the text to the bytes written, or to nothing when the conversion fails.
  std::string out(n * 2 + 1, '\0');
  int got = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), out.data(), static_cast<int>(out.size()), nullptr,
                                nullptr);
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

std::u16string WideText(const char* text) {
  const int n = static_cast<int>(std::strlen(text));
  std::u16string out(static_cast<size_t>(n), u'\0');
  // MultiByteToWideChar treats a length of 0 as an error, so empty text skips the call.
  int got = n ? MultiByteToWideChar(CP_ACP, 0, text, n, out.data(), n) : 0;
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

CPadConfApp::CPadConfApp() : CWinApp("btnpanel") {}

CPadConfApp::~CPadConfApp() {
  if (m_pIKQScnMgr) m_pIKQScnMgr->Release();
  if (m_hInstanceMutex) CloseHandle(m_hInstanceMutex);
}

BOOL CPadConfApp::InitInstance() {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kInstanceMutex);
  if (!mutex) return FALSE;
  // CreateMutexA also succeeds when the mutex exists, so only the last error, read before any
  // other call, shows that a copy is running. The handle it returned must still be closed.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return FALSE;
  }
  // Kept open for the whole run: the mutex goes away with its last handle, and a second copy could
  // then start.
  m_hInstanceMutex = mutex;

  // Comes first among the set-up steps because WriteLog drops every line until the switch is read.
  ReadLogSwitch();
  if (!AfxOleInit()) {
    ShowMessage(IDS_UNKNOWN_ERROR);
    WriteLog("OLE init failed");
    return FALSE;
  }
  AfxEnableControlContainer();
  Enable3dControls();
  // Done before the scanner search so that the boxes below can show the library's texts.
  LoadResourceLibrary();

  if (!initDriver()) {
    ShowBox(IDS_SCANNER_NOT_FOUND);
    return FALSE;
  }
  const PADCONF_MODEL* model = FindModel(m_Model.str());
  if (!model) {
    ShowBox(IDS_UNSUPPORTED_MODEL);
    return FALSE;
  }
  if (m_Model == kModel5130) WriteLog("InitInstance -- scanner model %s", static_cast<const char*>(m_Model));
  // The button count and the key must be in place before initPWS, which writes the profile list
  // under this key and maps that many buttons.
  m_nButtons = model->nButtons;
  m_Settings.SetPath(model->pszMapKey);

  const CString pws = m_Settings.GetString(docscan::kAppValue, "", TRUE, REG_BASE_PAGEWISE);
  if (!pws.IsEmpty()) {
    WriteLog("InitInstance -- pws exe %s", static_cast<const char*>(pws));
    // A value in the registry is not enough: DocSoft becomes 1 only when the application's
    // dispatch object could also be created.
    if (initPWS()) {
      m_bDocSoft = TRUE;
      m_Settings.SetString("Path", pws, "", FALSE);
    }
  }
  m_Settings.SetDword("DocSoft", m_bDocSoft ? 1 : 0, FALSE);

  const CString caption = LoadText(IDS_CAPTION_PREFIX) + " " + m_Model;
  m_nSheetKind = m_Settings.GetDword("DocSoft", FALSE) ? 2 : 1;
  CPadConfDlg sheet(caption, nullptr, 0, m_nSheetKind);
  m_pMainWnd = &sheet;
  sheet.DoModal();
  m_pMainWnd = nullptr;
  // The sheet has already run to its end in DoModal, so FALSE makes the framework leave without
  // entering a message loop.
  return FALSE;
}

void CPadConfApp::ReadLogSwitch() {
  CRegistryKey key;
  key.SetPath(kLogSwitchKey);
  m_bLogging = key.GetDword("PadConf", TRUE);
}

// The library named after the program, as translated texts and dialogs.
void CPadConfApp::LoadResourceLibrary() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // A result that fills the buffer means a truncated path, whose file name can't be relied on.
  if (n == 0 || n >= sizeof path) return;
  std::string name(path);
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  // Turns "C:\Tools\btnpanel.exe" into "btnpanel", to which ".dll" is added. If that library can't
  // be loaded, the program's own resources stay in use.
  if (dot != std::string::npos) name.erase(dot);
  if (name.empty()) return;
  m_hResources = LoadLibraryA((name + ".dll").c_str());
  if (m_hResources) AfxSetResourceHandle(m_hResources);
}

bool CPadConfApp::initDriver() {
  // AfxOleInit has already initialised COM on this thread, so the usual answer here is S_FALSE,
  // which FAILED does not count as an error.
  if (FAILED(CoInitialize(nullptr))) {
    WriteLog("initDriver failed on CoInitialize");
    return false;
  }
  CoCreateInstance(CLSID_KQScnMgr, nullptr, kScanManagerContexts, IID_IKQScnMgr,
                   reinterpret_cast<void**>(&m_pIKQScnMgr));
  if (!m_pIKQScnMgr) {
    WriteLog("initDriver failed to create m_pIKQScnMgr");
    return false;
  }
  if (!FindSupportedScanner()) return false;

  m_Index = NarrowText(m_DeviceInfo.wszImageClassIndex, std::size(m_DeviceInfo.wszImageClassIndex));
  m_Model = m_Settings.GetString("ModelString", m_Index + "\\DeviceData\\", TRUE, REG_BASE_IMAGE_CLASS);
  // The device class is asked only when the image class key holds no ModelString; without either,
  // no model can be chosen and the search fails.
  if (m_Model.IsEmpty()) m_Model = CRegistryKey::GetDeviceClassString(m_Index, "ModelString");
  if (m_Model.IsEmpty()) return false;
  WriteLog("initDriver succeeded -- m_Model=%s, drevice=%s", static_cast<const char*>(m_Model),
           static_cast<const char*>(NarrowText(m_DeviceInfo.wszDevName, std::size(m_DeviceInfo.wszDevName))));
  return true;
}

// The current scanner when it is one of the two models, else scanner
// number 0, which then becomes the current one.
bool CPadConfApp::FindSupportedScanner() {
  if (FAILED(m_pIKQScnMgr->GetCurrentDevice(&m_DeviceInfo))) return false;
  if (NamesSupportedModel(m_DeviceInfo)) return true;
  // Tested against S_OK, not with FAILED, so that a success code such as S_FALSE also counts as no
  // device.
  if (m_pIKQScnMgr->GetDeviceByNumber(0, &m_DeviceInfo) != S_OK) return false;
  if (!NamesSupportedModel(m_DeviceInfo)) {
    ShowBox(IDS_UNSUPPORTED_MODEL);
    return false;
  }
  return SUCCEEDED(m_pIKQScnMgr->SetCurrentDevice(&m_DeviceInfo));
}

bool CPadConfApp::initPWS() {
  WriteLog("initPWS");
  COleException error;
  if (!m_profiles.CreateDispatch(docscan::kEnumeratorProgId, &error)) {
    char text[256] = {};
    if (!error.GetErrorMessage(text, sizeof text) || !text[0])
      std::snprintf(text, sizeof text, "%s", static_cast<const char*>(LoadText(IDS_UNKNOWN_ERROR)));
    WriteLog("initPWS -- CreateDispatch failed %s", text);
    WriteLog("initPWS failed");
    return false;
  }
  WriteLog("Created PWS dispatch m_profiles=%" PRIdPTR, reinterpret_cast<intptr_t>(m_profiles.m_lpDispatch));
  // Its result is not used: the connection counts as made even when the application has no
  // profiles, and the mapping page is still shown.
  CreateProfileDatabase();
  WriteLog("initPWS succeeded");
  return true;
}

int CPadConfApp::ExitInstance() {
  WriteLog("CPadConfApp -- ExitInstance() function");
  // Released whenever it was made, whatever sheet the run showed.
  m_profiles.ReleaseDispatch();
  if (m_hResources) {
    // The resource handle is withdrawn before the library is freed, so that it never names an
    // unloaded module.
    AfxSetResourceHandle(nullptr);
    FreeLibrary(m_hResources);
    m_hResources = nullptr;
  }
  return CWinApp::ExitInstance();
}

void CPadConfApp::WriteLog(const char* format, ...) {
  if (!m_bLogging) return;
  char line[kLogLineBuffer];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line - 2, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the full length even when it cuts the text. A 600-character line is stored
  // as 509 characters, and with CR LF takes 511 of the 512 bytes.
  size_t len = std::min(static_cast<size_t>(n), sizeof line - 3);
  line[len++] = '\r';
  line[len++] = '\n';
  HANDLE file = CreateFileA(kLogFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // OPEN_ALWAYS leaves the position at the start, where a write would overwrite the oldest lines.
  SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(len), &written, nullptr);
  CloseHandle(file);
}

void CPadConfApp::ShowMessage(UINT id) { MessageBoxA(nullptr, LoadText(id), LoadText(IDS_PROGRAM_TITLE), MB_OK); }

void CPadConfApp::ShowBox(UINT id) { MessageBoxA(nullptr, LoadText(id), LoadText(IDS_BOX_CAPTION), MB_OK); }
