// The signed manifest of an update: which files an update holds, checked
// with the update-signing public key of the installation.
//
// The manifest travels as one of the update's files, named
// "update.manifest" at the top of the update, and is never installed. Its
// text (ASCII lines ending in '\n'):
//
//   <SHA-256 of the file, 64 lower-case hex digits> <size in decimal> <path>
//   ...                                       one line per file, path as the
//                                             server sends it
//   signature <Ed25519 signature, 128 hex digits>
//
// The signature covers every byte before the "signature " line.
// The public key is the setting "update_public_key": the 32-byte Ed25519
// key in 64 hex digits. While it is empty, updates are not verified.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace updater {

constexpr std::string_view kManifestName = "update.manifest";

// The configured public key (hex), empty when updates are not verified.
std::string UpdatePublicKey();

// Received files: path as sent -> SHA-256 (raw 32 bytes) and size.
struct ReceivedFile {
  std::string sha256;
  long long size = 0;
};
using ReceivedFiles = std::map<std::string, ReceivedFile>;

std::string Sha256(std::string_view bytes);
// The SHA-256 and size of what is left to read from an open file.
bool DigestFile(int fd, ReceivedFile* digest);

// True when `manifest` is signed by `publicKeyHex` and names exactly the
// received files (the manifest itself excepted) with their sizes and hashes.
bool VerifyManifest(std::string_view manifest, const std::string& publicKeyHex,
                     const ReceivedFiles& files);

// For the update server and tests: the manifest of `files` (path -> bytes)
// signed with a 32-byte Ed25519 private key given in hex; "" on failure.
std::string SignManifest(const std::map<std::string, std::string>& files,
                         const std::string& privateKeyHex);
// A new key pair in hex; false on failure.
bool NewSigningKey(std::string* privateKeyHex, std::string* publicKeyHex);

}  // namespace updater
