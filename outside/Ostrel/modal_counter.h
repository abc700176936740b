// Ostrel: the process-wide counter of open modal dialogs. Callers count a
// modal dialog in with IncModalNum before running it and out with
// DecModalNum after.
#pragma once

#include <atomic>

class Ostrel {
 public:
  static Ostrel* Instance();

  void IncModalNum() { ++m_nModalNum; }
  void DecModalNum() {
    int value = m_nModalNum.load();
    while (value > 0 && !m_nModalNum.compare_exchange_weak(value, value - 1)) {
    }
  }
  int GetModalNum() const { return m_nModalNum.load(); }

 private:
  Ostrel() = default;
  std::atomic<int> m_nModalNum{0};
};

// Counts one modal dialog in for its lifetime.
class ManageOstrel {
 public:
  ManageOstrel() { Ostrel::Instance()->IncModalNum(); }
  ~ManageOstrel() { Ostrel::Instance()->DecModalNum(); }
  ManageOstrel(const ManageOstrel&) = delete;
  ManageOstrel& operator=(const ManageOstrel&) = delete;
};
