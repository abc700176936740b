/*
 * Resolves time-outs and text values from in-process overrides, the environment and the caller's
 * default, in that order. The overrides live in one shared object, and each public function locks
 * its mutex for its whole run. Nothing read from the environment is stored, so a changed variable
 * counts from the next call.
 */
#include "platform/settings.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform::settings {
namespace {

// The transparent comparison lets find take a string_view without building a string first.
struct Overrides {
  std::mutex mu;
  std::map<std::string, DWORD, std::less<>> timeouts;
  std::map<std::string, std::string, std::less<>> values;
};

Overrides& State() {
  // Allocated once and not destroyed, so settings can still be read while other static objects are
  // being torn down.
  static auto* state = new Overrides();
  return *state;
}

// Looks name up in TARNEX_TIMEOUTS ("a=1,b=2"); false when absent or malformed.
bool TimeoutFromEnvironment(std::string_view name, DWORD* ms) {
  const char* env = std::getenv("TARNEX_TIMEOUTS");
  if (env == nullptr) return false;
  std::string_view list(env);
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    // Cuts the first item off before it is judged, so the continue below cannot loop on the same
    // item.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const size_t eq = item.find('=');
    // The first item with this name decides; later duplicates are not looked at.
    if (eq == std::string_view::npos || item.substr(0, eq) != name) continue;
    const std::string number(item.substr(eq + 1));
    char* end = nullptr;
    const unsigned long value = std::strtoul(number.c_str(), &end, 10);
    // "a=" and "a=5x" are both malformed, and the caller then gets its default.
    if (number.empty() || *end != '\0') return false;
    *ms = static_cast<DWORD>(value);
    return true;
  }
  return false;
}

// "protect_key_file" becomes TARNEX_SETTING_PROTECT_KEY_FILE. The cast to unsigned char is needed
// because isalnum is undefined for negative values, and the test against 0x80 keeps out letters
// that a locale might add.
std::string EnvironmentName(std::string_view name) {
  std::string env = "TARNEX_SETTING_";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    env += std::isalnum(u) != 0 && u < 0x80 ? static_cast<char>(std::toupper(u)) : '_';
  }
  return env;
}

}  // namespace

DWORD TimeoutMs(std::string_view name, DWORD default_ms) {
  Overrides& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (auto it = s.timeouts.find(name); it != s.timeouts.end()) return it->second;
  DWORD ms = 0;
  if (TimeoutFromEnvironment(name, &ms)) return ms;
  return default_ms;
}

void SetTimeoutMs(std::string_view name, DWORD ms) {
  Overrides& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.timeouts.insert_or_assign(std::string(name), ms);
}

std::string Value(std::string_view name, std::string_view default_value) {
  Overrides& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (auto it = s.values.find(name); it != s.values.end()) return it->second;
  // A variable that is set but empty still beats the default and gives an empty string.
  if (const char* env = std::getenv(EnvironmentName(name).c_str())) return env;
  return std::string(default_value);
}

void SetValue(std::string_view name, std::string_view value) {
  Overrides& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // An empty value is stored like any other and hides the environment until ClearOverrides.
  s.values.insert_or_assign(std::string(name), std::string(value));
}

void ClearOverrides() {
  Overrides& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.timeouts.clear();
  s.values.clear();
}

}  // namespace platform::settings
