// The text-cipher library: loaded from the program folder when the window
// starts, its four functions bound by name, its key set once from the
// deployment's setting (never logged). Names that need deciphering stay as
// received when the library is missing.
#include "client/main_window/text_cipher.h"

#include <string>

#include "outside/Yarrick/yarrick_manage.h"
#include "platform/process/process.h"
#include "platform/settings.h"

namespace {

// The deployment's key: eight ASCII characters.
constexpr char kKeySetting[] = "text_cipher_key";
constexpr char kDefaultKey[] = "VantreMv";

}  // namespace

bool TextCipher::Load() {
  CYarrickManage helper;
  const CString path = helper.GetExeFilePath() + "\\Zalbrent.dll";
  HMODULE module = ::LoadLibrary(path.GetString());
  if (module == nullptr) return false;
  module_ = module;
  setKey_ = reinterpret_cast<ZalbrentSetKeyFunc>(::GetProcAddress(module, kZalbrentSetKey));
  deleteNewBuf_ = reinterpret_cast<ZalbrentDeleteNewBufFunc>(::GetProcAddress(module, kZalbrentDeleteNewBuf));
  desEncrypt_ =
      reinterpret_cast<ZalbrentDesEncryptBase64Func>(::GetProcAddress(module, kZalbrentDesEncryptBase64));
  desDecrypt_ =
      reinterpret_cast<ZalbrentDesDecryptBase64Func>(::GetProcAddress(module, kZalbrentDesDecryptBase64));
  if (setKey_ != nullptr) {
    const std::string key = platform::settings::Value(kKeySetting, kDefaultKey);
    setKey_(key.c_str());
  }
  return true;
}

void TextCipher::Free() {
  setKey_ = nullptr;
  deleteNewBuf_ = nullptr;
  desEncrypt_ = nullptr;
  desDecrypt_ = nullptr;
  if (module_ != nullptr) ::FreeLibrary(module_);
  module_ = nullptr;
}

CString TextCipher::Decipher(const CString& text) const {
  if (desDecrypt_ == nullptr || deleteNewBuf_ == nullptr) return text;
  char* plain = desDecrypt_(text.GetString(), text.GetLength());
  if (plain == nullptr) return text;
  CString result(plain);
  deleteNewBuf_(plain);
  return result;
}
