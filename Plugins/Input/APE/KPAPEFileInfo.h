// The file information provider the host gets from GetFileInfo: catalogues one APE or MAC
// file (or the image an APL link file names), reads and writes its tag fields through the
// tag mapping, removes its tags and composes a short summary.
#pragma once

#include <cstdint>
#include <memory>

#include "APETagMapping.h"
#include "KPAPEInputSource.h"
#include "codec/APEBlockSource.h"
#include "codec/APEReaderIO.h"
#include "codec/APEStreamInfo.h"
#include "codec/APETagStore.h"
#include "toolkit/VXString.h"
#include "vo_daz/IVXAudioFileInfo.h"
#include "vo_daz/IVXReader.h"

// Adds nothing: the base the host's other providers share.
class VXAudioFileInfoBase : public IVXAudioFileInfo {
 protected:
  ~VXAudioFileInfoBase() = default;
};

class CKPAPEFileInfo final : public VXAudioFileInfoBase {
 public:
  explicit CKPAPEFileInfo(IVXReaderFactory* factory) : factory_(factory) {}
  ~CKPAPEFileInfo();
  VX_IMPLEMENT_DESTROY(CKPAPEFileInfo)

  bool GetProperty(const char16_t* name, IVXDllString* out) override;
  bool SetProperty(const char16_t* name, const char16_t* value) override;
  bool GetInfoText(IVXDllString* out) override;
  bool Open(const char16_t* path) override;
  std::int32_t Close() override;
  std::int32_t Control(std::int32_t code) override;

 private:
  bool OpenFile(const char16_t* path);
  void ReleaseAll();
  // Saves the mapping's store: true when saved.
  bool SaveTag();
  bool Opened() const { return (decompressor_ || newer_stream_) && mapping_; }
  std::int64_t Query(int id) const;
  double DurationSeconds() const;
  VXString Summary() const;
  VXString TagSummary() const;

  IVXReaderFactory* factory_;
  VXOwnedSlot<APE::IAPEBlockSource> decompressor_;
  // A file newer than the decoders know (no decompressor): catalogued from its header alone.
  std::unique_ptr<APE::CAPEStreamInfo> newer_stream_;
  std::unique_ptr<CAPETagMapping> mapping_;
  VXOwnedSlot<IVXReader> reader_;
  VXOwnedSlot<APE::CAPEReaderIO> io_;
  std::unique_ptr<APE::CAPETagStore> link_store_;
  // The link file's block range; link_ false for a plain file.
  bool link_ = false;
  std::int32_t link_start_ = 0;
  std::int32_t link_finish_ = 0;
};
