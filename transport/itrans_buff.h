// ITransBuff: the transport's message as its users see it (the serialised
// form and the pooled implementation are in engine/trans_buff.h). Slot order is
// binding.
#pragma once

#include "platform/types.h"

class ITransBuff {
 public:
  virtual int GetTag() = 0;
  virtual int GetPartCount() = 0;
  virtual int GetTotalLength() = 0;
  virtual void SetTag(int tag) = 0;
  // 1 and the part's address and length; 0 when i is out of range.
  virtual int GetPart(unsigned i, const char** data, int* len) = 0;
  virtual int AppendPart(const void* data, int len) = 0;
  virtual int Append(const void* data, int len) = 0;
  virtual int Reserved7() = 0;
  virtual int GetMaxPartSize() = 0;
  virtual LONG AddRef() = 0;
  // Clears the parts, then releases one reference.
  virtual LONG Release() = 0;
  virtual void SetHasExtra(int flag) = 0;
  virtual int HasExtra() = 0;
  virtual int GetExtra() = 0;
  virtual void SetExtra(int extra) = 0;

 protected:
  ~ITransBuff() = default;
};
