// TextCipher: the text-cipher library as the main window uses it. Load
// finds the library in the program folder, binds its four functions by name
// and sets the deployment's key once (never logged); the library is freed
// by Free or with the object. Texts that need deciphering stay as received
// while the library is missing.
//
// Threads: Load and Free run on the user-interface thread before any reader
// starts and after the readers stopped; Decipher may then be called from
// any thread (the library guards its key itself).
#pragma once

#include "outside/Zalbrent/zalbrent.h"
#include "platform/afx.h"

class TextCipher {
 public:
  TextCipher() = default;
  ~TextCipher() { Free(); }
  TextCipher(const TextCipher&) = delete;
  TextCipher& operator=(const TextCipher&) = delete;

  // Loads the library and sets its key; false when the library is missing.
  bool Load();
  void Free();
  // Whether the library was loaded and its functions bound.
  bool IsLoaded() const { return desDecrypt_ != nullptr; }
  // The plain text of a text enciphered with the deployment's key; the text
  // as it came when the library or its function is missing or the text
  // does not decipher.
  CString Decipher(const CString& text) const;

 private:
  HMODULE module_ = nullptr;
  ZalbrentSetKeyFunc setKey_ = nullptr;
  ZalbrentDeleteNewBufFunc deleteNewBuf_ = nullptr;
  ZalbrentDesEncryptBase64Func desEncrypt_ = nullptr;
  ZalbrentDesDecryptBase64Func desDecrypt_ = nullptr;
};
