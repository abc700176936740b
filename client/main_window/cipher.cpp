// The text-cipher library: loaded from the program folder when the window
// starts, its four functions bound by name, its key set once from the
// deployment's setting (never logged). Names that need deciphering stay as
// received when the library is missing.
#include "client/main_window/main_wnd.h"

#include <string>

#include "outside/Yarrick/yarrick_manage.h"
#include "platform/process/process.h"
#include "platform/settings.h"

namespace {

// The deployment's key: eight ASCII characters.
constexpr char kKeySetting[] = "text_cipher_key";
constexpr char kDefaultKey[] = "VantreMv";

}  // namespace

bool CMainWnd::LoadTextCipher() {
  CYarrickManage helper;
  const CString path = helper.GetExeFilePath() + "\\Zalbrent.dll";
  HMODULE module = ::LoadLibrary(path.GetString());
  if (module == nullptr) return false;
  m_hTextCipher = module;
  m_pfnSetKey = reinterpret_cast<ZalbrentSetKeyFunc>(::GetProcAddress(module, kZalbrentSetKey));
  m_pfnDeleteNewBuf = reinterpret_cast<ZalbrentDeleteNewBufFunc>(::GetProcAddress(module, kZalbrentDeleteNewBuf));
  m_pfnDesEncrypt =
      reinterpret_cast<ZalbrentDesEncryptBase64Func>(::GetProcAddress(module, kZalbrentDesEncryptBase64));
  m_pfnDesDecrypt =
      reinterpret_cast<ZalbrentDesDecryptBase64Func>(::GetProcAddress(module, kZalbrentDesDecryptBase64));
  if (m_pfnSetKey != nullptr) {
    const std::string key = platform::settings::Value(kKeySetting, kDefaultKey);
    m_pfnSetKey(key.c_str());
  }
  return true;
}

void CMainWnd::FreeTextCipher() {
  m_pfnSetKey = nullptr;
  m_pfnDeleteNewBuf = nullptr;
  m_pfnDesEncrypt = nullptr;
  m_pfnDesDecrypt = nullptr;
  if (m_hTextCipher != nullptr) ::FreeLibrary(m_hTextCipher);
  m_hTextCipher = nullptr;
}

CString CMainWnd::DecipherText(const CString& text) const {
  if (m_pfnDesDecrypt == nullptr || m_pfnDeleteNewBuf == nullptr) return text;
  char* plain = m_pfnDesDecrypt(text.GetString(), text.GetLength());
  if (plain == nullptr) return text;
  CString result(plain);
  m_pfnDeleteNewBuf(plain);
  return result;
}
