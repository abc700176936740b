// Slot position of a virtual function, read from its member pointer (the
// Itanium C++ ABI stores 1 + the byte offset into the virtual table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

template <typename F>
int VirtualSlot(F f) {
  static_assert(sizeof(F) == 2 * sizeof(void*));
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adjust;
  } raw;
  std::memcpy(&raw, &f, sizeof(raw));
  if ((raw.ptr & 1) == 0) return -1;  // not virtual
  return static_cast<int>((raw.ptr - 1) / sizeof(void*));
}
