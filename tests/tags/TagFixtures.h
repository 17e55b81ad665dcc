// Small builders of tag bytes and a CIO double over memory that can be told to fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/APETagStore.h"
#include "codec/CIO.h"
#include "tests/support/TestSupport.h"

namespace tagtest {

using vxtest::Bytes;

struct ItemSpec {
  std::string key;
  std::string value;  // raw bytes (may hold zeros)
  std::uint32_t flags = 0;
};

// The bytes of one item as a tag stores it.
Bytes ItemBytes(const ItemSpec& item);

struct FooterSpec {
  std::int32_t version = 2000;
  std::uint32_t flags = 0;
  bool header = false;         // also writes a header block and sets bit 31
  std::int64_t size = -1;      // -1: the real size of the items plus the footer
  std::int64_t count = -1;     // -1: the number of items
};

// Items (concatenated raw item bytes) with a footer (and a header when asked).
Bytes APETag(const Bytes& item_bytes, std::int32_t item_count, const FooterSpec& layout = {});
Bytes APETag(const std::vector<ItemSpec>& items, const FooterSpec& layout = {});

struct ID3Spec {
  std::string title, artist, album, year, comment;
  std::uint8_t track = 0;
  std::uint8_t genre = 0;
};
Bytes ID3v1Tag(const ID3Spec& layout);

// Stand-in for audio: bytes that never look like a tag.
Bytes Audio(std::size_t size = 1000);

Bytes Concat(std::initializer_list<Bytes> parts);

std::string Utf8(const std::u16string& text);

// The text GetItemText gives, or "<rc N>" when it fails.
std::u16string ItemText(APE::CAPETagStore& store, const char16_t* key);

// A file in memory. Seeks past the end are allowed and before the start fail, as with a
// real file; each failure mode is switched on by its flag.
class TestIO final : public APE::CIO {
 public:
  explicit TestIO(Bytes bytes = {}) : data(std::move(bytes)) {}
  ~TestIO() = default;
  VX_IMPLEMENT_DESTROY(TestIO)

  int Open(const char16_t*, bool) override { return APE::kIOSuccess; }
  int Close() override { return APE::kIOSuccess; }
  int Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) override;
  int Write(const void* buffer, std::uint32_t bytes, std::uint32_t* bytes_written) override;
  int Seek() override;
  int Create(const char16_t*) override { return APE::kIOSuccess; }
  int Delete() override { return APE::kIOSuccess; }
  int SetEOF() override;
  std::int64_t GetPosition() override { return position; }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(data.size()); }
  int GetName(char16_t* buffer) override {
    buffer[0] = 0;
    return APE::kIOSuccess;
  }

  Bytes data;
  std::int64_t position = 0;
  bool fail_reads = false;
  int reads_before_failure = -1;  // >= 0: reads after that many succeed fail
  bool fail_writes = false;      // every write fails and writes nothing
  std::int64_t size_limit = -1;  // "disk full": writes stop at this file size
  bool fail_set_eof = false;
  int writes = 0;
  int set_eofs = 0;
};

}  // namespace tagtest
