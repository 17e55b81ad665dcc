// VXDllString: lends a caller's VXString to another module through IVXDllString.
#pragma once

#include "toolkit/VXString.h"
#include "vo_daz/IVXDllString.h"

class VXDllString final : public IVXDllString {
 public:
  explicit VXDllString(VXString& target) : target_(&target) {}

  const char16_t* GetText() override { return target_->c_str(); }
  // A failed allocation leaves the text as it was.
  void SetText(const char16_t* units, std::int32_t count) override;
  void Empty() override { target_->Empty(); }
  // No exception leaves through a slot: a failed allocation gives null and keeps the text.
  char16_t* GetBuffer(std::int32_t n, bool keepContent) override;
  std::int32_t ReleaseBuffer(std::int32_t n) override { return target_->ReleaseBuffer(n); }

  VXString& Target() const { return *target_; }

 private:
  VXString* target_;
};
