// The generic input source: a buffered, reader-driven design that a subclass fills through
// FillBuffer. Subclasses that decode on request replace Open, GetData and the seek.
#pragma once

#include <cstdint>

#include "vo_daz/IVXAudioInput.h"
#include "vo_daz/IVXReader.h"

class VXString;

class VXAudioInputBase : public IVXAudioInput {
 public:
  std::int32_t Open(const char16_t* path) override;
  std::int32_t GetInfo(std::int32_t type, IVXDllString* out) override;
  std::int32_t SetInfo(std::int32_t type, const char16_t* text) override;
  std::int32_t Control(std::int32_t code) override;
  std::int64_t GetData(void* destination, std::int32_t bytes) override;
  // Adds to the buffer's fill; 0 when it could, non-zero to stop. The base has no source: -1.
  virtual std::int32_t FillBuffer();  // 6
  virtual void ResetBuffer();         // 7

  // The host's text for a number, as the base answers its types.
  static void SetNumber(IVXDllString* out, std::int64_t value);

 protected:
  explicit VXAudioInputBase(IVXReaderFactory* factory);
  ~VXAudioInputBase();
  VXAudioInputBase(const VXAudioInputBase&) = delete;
  VXAudioInputBase& operator=(const VXAudioInputBase&) = delete;

  IVXReaderFactory* factory_;         // not owned
  IVXReader* base_reader_ = nullptr;  // owned; the base Open's
  std::uint8_t* buffer_ = nullptr;    // owned
  std::int32_t buffer_fill_ = -1;
  std::int32_t buffer_size_ = 65536;
  std::int32_t reserve_ = 0;
  std::int32_t bitrate_ = -1;
  std::int32_t sample_rate_ = -1;
  std::int32_t bits_per_sample_ = -1;
  std::int32_t channels_ = -1;
  std::int32_t spare_ = 0;
  bool icy_metadata_ = false;
  std::int64_t total_blocks_ = -1;
  std::int64_t length_ms_ = -1;
  bool end_of_stream_ = false;
  bool keep_waiting_ = false;
  std::int32_t reader_option_ = -1;
  std::int32_t read_offset_ = 0;
};
