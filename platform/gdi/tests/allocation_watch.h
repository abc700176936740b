// What the code under test allocates with new while a watch is alive: the
// largest single allocation and the bytes alive at most beyond those alive
// when the watch began. For the tests of what a picture or a text may cost.
#pragma once

#include <cstddef>

namespace platform::gdi::testing {

class AllocationWatch {
 public:
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  size_t Largest() const;
  size_t PeakAlive() const;
};

}  // namespace platform::gdi::testing
