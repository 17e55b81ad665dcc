// The input source the host gets from GetInputSource: plays one APE or MAC file, or the
// block range an APL image link file names, through the host's readers.
#pragma once

#include <cstdint>

#include "VXAudioInputBase.h"
#include "codec/APEBlockSource.h"
#include "codec/APEReaderIO.h"
#include "toolkit/VXString.h"

// A pointer slot with an owned flag, so that a slot can also hold a borrowed object.
template <class T>
class VXOwnedSlot {
 public:
  VXOwnedSlot() = default;
  ~VXOwnedSlot() { Reset(); }
  VXOwnedSlot(const VXOwnedSlot&) = delete;
  VXOwnedSlot& operator=(const VXOwnedSlot&) = delete;

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void Reset(T* object = nullptr, bool owned = true) {
    if (object_ && owned_) VXRelease(object_);
    object_ = object;
    owned_ = owned;
  }
  // Gives the object up without releasing it; the slot keeps its owned flag.
  T* Take() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  T* object_ = nullptr;
  bool owned_ = true;
};

class CKPAPEInputSource final : public VXAudioInputBase {
 public:
  explicit CKPAPEInputSource(IVXReaderFactory* factory) : VXAudioInputBase(factory) {}
  ~CKPAPEInputSource();
  VX_IMPLEMENT_DESTROY(CKPAPEInputSource)

  std::int32_t Open(const char16_t* path) override;
  std::int32_t GetInfo(std::int32_t type, IVXDllString* out) override;
  std::int32_t SetInfo(std::int32_t type, const char16_t* text) override;
  std::int32_t Control(std::int32_t code) override;
  std::int64_t GetData(void* destination, std::int32_t bytes) override;

  // What the source reports as its version and the newest file version it plays.
  static constexpr const char16_t* kPluginVersion = u"5.14";

 private:
  std::int32_t OpenStream(const char16_t* path);

  VXOwnedSlot<IVXReader> audio_reader_;
  VXOwnedSlot<IVXReader> source_reader_;
  VXOwnedSlot<APE::CAPEReaderIO> audio_io_;
  VXOwnedSlot<APE::CAPEReaderIO> link_io_;
  VXOwnedSlot<APE::IAPEBlockSource> decompressor_;
  std::int32_t block_align_ = 0;
  std::int32_t pending_seek_block_ = -1;
  VXString warning_;
  bool open_called_ = false;
};
