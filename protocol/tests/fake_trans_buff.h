// A message buffer for tests and fuzzing: parts as given, and a total length
// that may be set to lie about them.
#pragma once

#include <string>
#include <vector>

#include "transport/engine/trans_buff.h"

// Holds a message as a list of strings and serves it through the transport's buffer interface, so
// a parser can be run without the transport. The total length is kept apart from the parts, and a
// test can make the two disagree.
class FakeTransBuff : public ITransBuff {
 public:
  FakeTransBuff() = default;
  explicit FakeTransBuff(std::vector<std::string> parts) : parts_(std::move(parts)) {
    for (const auto& p : parts_) total_ += static_cast<int>(p.size());
  }
  ~FakeTransBuff() = default;

  void SetTotal(int total) { total_ = total; }

  int GetTag() override { return tag_; }
  int GetPartCount() override { return static_cast<int>(parts_.size()); }
  int GetTotalLength() override { return total_; }
  void SetTag(int tag) override { tag_ = tag; }
  // The pointer handed out refers into parts_, so it holds only until a part is added. An index
  // past the end returns 0 and leaves both outputs untouched.
  int GetPart(unsigned i, const char** data, int* len) override {
    if (i >= parts_.size()) return 0;
    *data = parts_[i].data();
    *len = static_cast<int>(parts_[i].size());
    return 1;
  }
  int AppendPart(const void* data, int len) override {
    parts_.emplace_back(static_cast<const char*>(data), static_cast<size_t>(len));
    total_ += len;
    return 1;
  }
  int Append(const void* data, int len) override { return AppendPart(data, len); }
  int Reserved7() override { return -1; }
  int GetMaxPartSize() override { return 65534; }
  // Nothing is counted: whoever created the object, often a test's stack, owns it.
  LONG AddRef() override { return 1; }
  LONG Release() override { return 0; }
  void SetHasExtra(int) override {}
  int HasExtra() override { return 0; }
  int GetExtra() override { return 0; }
  void SetExtra(int) override {}

 private:
  std::vector<std::string> parts_;
  int total_ = 0;
  int tag_ = 0;
};
