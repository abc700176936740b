// Threads: IThreadCall has twenty numbered entries; CCustCallThread runs one.
#pragma once

#include <mutex>
#include <thread>

class IThreadCall {
 public:
  virtual void ThreadEntry0() {}
  virtual void ThreadEntry1() {}
  virtual void ThreadEntry2() {}
  virtual void ThreadEntry3() {}
  virtual void ThreadEntry4() {}
  virtual void ThreadEntry5() {}
  virtual void ThreadEntry6() {}
  virtual void ThreadEntry7() {}
  virtual void ThreadEntry8() {}
  virtual void ThreadEntry9() {}
  virtual void ThreadEntry10() {}
  virtual void ThreadEntry11() {}
  virtual void ThreadEntry12() {}
  virtual void ThreadEntry13() {}
  virtual void ThreadEntry14() {}
  virtual void ThreadEntry15() {}
  virtual void ThreadEntry16() {}
  virtual void ThreadEntry17() {}
  virtual void ThreadEntry18() {}
  virtual void ThreadEntry19() {}

  // Calls entry `entry` (0 to 19); any other number does nothing.
  void CallEntry(int entry);

 protected:
  ~IThreadCall() = default;
};

class CThread {
 public:
  CThread() = default;
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;
  virtual ~CThread();
  virtual void Run() {}
  // Starts a thread whose body calls Run, when none is running.
  void Start();
  // Blocks until the thread has ended.
  void Wait();
  bool IsRunning() const { return thread_.joinable(); }

 private:
  std::thread thread_;
  std::mutex startMutex_;  // held while thread_ is assigned; the new thread passes it before Run
};

template <typename T>
class CCustCallThread : public CThread {
 public:
  ~CCustCallThread() override { Wait(); }
  // Waits for a previous run first; nothing when target is none.
  void Start(T* target, int entry) {
    if (target == nullptr) return;
    Wait();
    target_ = target;
    entry_ = entry;
    CThread::Start();
  }
  void Run() override {
    if (target_ != nullptr) static_cast<IThreadCall*>(target_)->CallEntry(entry_);
  }

 private:
  T* target_ = nullptr;
  int entry_ = 0;
};
