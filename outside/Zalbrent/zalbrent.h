// Zalbrent: the text cipher. A shared library that the main window loads at
// run time from the program folder (LoadLibrary of "\Zalbrent.dll" there)
// and binds by name with GetProcAddress; nothing links it.
//
// Cipher: DES in ECB mode with PKCS#5 padding (1 to 8 bytes, each holding
// the pad length; a text that fills whole blocks gets one more block), the
// cipher text written as standard Base64 ("+", "/", "=" padding, no line
// breaks). The key is the 8 bytes of the key text; their parity bits are
// ignored, as DES does. Texts are bytes (GBK), passed with their length.
//
// The key is a setting of the deployment that the caller passes to SetKey;
// the library keeps it in memory only and never logs, shows or stores it.
//
// Threads: every function may be called from any thread. SetKey stores the
// key under a lock; the cipher functions read it under that lock.
//
// Buffers: the cipher functions return a buffer that the library allocated,
// a text ended by a zero byte; the caller gives it back with DeleteNewBuf
// (never free or delete). A decrypted text that holds a zero byte reads
// only up to it.
#pragma once

// The exported names.
inline constexpr char kZalbrentSetKey[] = "SetKey";
inline constexpr char kZalbrentDesEncryptBase64[] = "DesEncryptBase64";
inline constexpr char kZalbrentDesDecryptBase64[] = "DesDecryptBase64";
inline constexpr char kZalbrentDeleteNewBuf[] = "DeleteNewBuf";

// SetKey(key): key is a text of exactly 8 characters (ended by a zero
// byte). 1 when it is the key from now on; 0 for a null key or another
// length, and the key stays as it was.
using ZalbrentSetKeyFunc = int (*)(const char* key);

// DesEncryptBase64(text, length): the Base64 text of the DES cipher text of
// the `length` bytes at `text` (an empty text gives one padding block).
// Null when no key is set, length is negative, or text is null with a
// nonzero length.
using ZalbrentDesEncryptBase64Func = char* (*)(const char* text, int length);

// DesDecryptBase64(text, length): the plain text of `length` bytes of
// Base64 at `text`. Null when no key is set, the text is not Base64 (any
// byte outside the alphabet, a length that is not a multiple of 4, "=" but
// at the end), the cipher text is not whole 8-byte blocks, or its padding
// is not valid (a wrong key mostly shows as bad padding).
using ZalbrentDesDecryptBase64Func = char* (*)(const char* text, int length);

// DeleteNewBuf(buffer): frees a buffer that a cipher function returned;
// null does nothing.
using ZalbrentDeleteNewBufFunc = void (*)(char* buffer);
