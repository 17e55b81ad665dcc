// A reader that forwards to a reader the host's tools library keeps: the plug-in owns and
// destroys the wrapper, never the shared reader behind it.
#pragma once

#include "VBaseReader.h"

class CWrappingReader final : public VBaseReader {
 public:
  // A wrapper positioned at the shared reader's start; null when that seek fails. A shared
  // reader that an earlier user closed (its Control(2)) is opened again first; null when it
  // does not open.
  static CWrappingReader* Create(IVXReader* shared);
  // Releases the property store only; the shared reader stays as it is.
  ~CWrappingReader() = default;
  VX_IMPLEMENT_DESTROY(CWrappingReader)

  std::int32_t GetReaderKind() override { return shared_->GetReaderKind(); }
  bool IsStreaming() override { return shared_->IsStreaming(); }
  bool Open() override { return shared_->Open(); }
  // Forwarded: the host's Control(2) must let the file go (on Windows a held handle). The next
  // wrapper made around the same shared reader opens it again (Create).
  void Close() override { shared_->Close(); }
  std::int32_t Read(void* buffer, std::uint32_t bytes) override { return shared_->Read(buffer, bytes); }
  std::int32_t Write(const void* buffer, std::uint32_t bytes) override { return shared_->Write(buffer, bytes); }
  std::int64_t GetSize() override { return shared_->GetSize(); }
  std::int64_t GetSizeOrZero() override { return shared_->GetSizeOrZero(); }
  std::int64_t GetPosition() override { return shared_->GetPosition(); }
  std::int64_t Seek(std::int64_t position, std::int32_t origin) override { return shared_->Seek(position, origin); }
  bool SetEOF() override { return shared_->SetEOF(); }
  bool IsRemote() override { return shared_->IsRemote(); }
  std::int32_t GetStatus() override { return shared_->GetStatus(); }
  bool IsOpen() override { return shared_->IsOpen(); }
  std::uint8_t GetByteFlag() override { return shared_->GetByteFlag(); }
  std::int32_t GetLastError() override { return shared_->GetLastError(); }
  void* GetValueObject() override { return shared_->GetValueObject(); }
  void SetInt32(std::int32_t value) override { shared_->SetInt32(value); }
  void SetPointerAndInt(void* pointer, std::int32_t value) override { shared_->SetPointerAndInt(pointer, value); }
  void SetProperties(const char16_t* list) override { shared_->SetProperties(list); }
  void SetProperty(const char16_t* name, const char16_t* value) override { shared_->SetProperty(name, value); }
  VXBStr GetProperty(const char16_t* name) override { return shared_->GetProperty(name); }
  void SetByteFlag(std::uint8_t) override {}
  bool QueryFlag24() override { return false; }
  bool QueryFlag25() override { return false; }
  // Kept by the wrapper (VBaseReader), not forwarded.
  bool QueryFlag27() override { return shared_->QueryFlag27(); }
  bool QueryFlag28() override { return shared_->QueryFlag28(); }

  IVXReader* Shared() const { return shared_; }

 private:
  explicit CWrappingReader(IVXReader* shared) : shared_(shared) { kind_ = -1; }

  IVXReader* shared_;  // the tools library's
};
