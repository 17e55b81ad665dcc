// The tag store over arbitrary bytes: read, show every item as text, edit, save, read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/APETagStore.h"
#include "codec/MemoryIO.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Reads each item's text by key. The result 5000 means the buffer was too small, with the needed
// size put into `capacity`; the 8-unit start makes longer texts take that path.
void ShowAll(APE::CAPETagStore& store) {
  for (int i = 0; i < store.GetItemCount(); ++i) {
    const APE::CAPETagItem* item = store.GetItem(i);
    Check(item != nullptr && item->GetValueSize() > 0);
    std::vector<char16_t> buffer(8);
    int capacity = 8;
    if (store.GetItemText(item->GetKey().c_str(), buffer.data(), &capacity) == 5000) {
      buffer.assign(static_cast<std::size_t>(capacity), 0);
      // The capacity asked for must be enough.
      Check(store.GetItemText(item->GetKey().c_str(), buffer.data(), &capacity) == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  APE::CMemoryIO io(data, size);
  APE::CAPETagStore store(&io);
  Check(store.GetItemCount() <= APE::kMaxTagItems);
  Check(store.TagBytesAtEnd() >= 0 && store.TagBytesAtEnd() <= static_cast<std::int64_t>(size));
  ShowAll(store);

  store.SetItemText(u"Title", u"fuzz; value", true);
  store.SetItemBinary(u"Cover Art (front)", data, static_cast<std::int32_t>(size > 64 ? 64 : size),
                      APE::kTagItemBinary);
  if (store.GetItemCount() > 0 && (data[0] & 1)) store.RemoveItem(0);

  const std::vector<std::uint8_t> before = io.bytes();
  if (store.HasUnloadedItems()) {
    // Refused: saving would drop the items it could not load.
    Check(store.Save() != 0 && io.bytes() == before);
    store.ClearItems();
    store.SetItemText(u"Title", u"after clearing");
  }
  if (store.StackedTagCount() > 0) {
    // Refused: saving would delete the earlier tags, until told to merge or drop them.
    Check(store.Save() != 0 && io.bytes() == before);
    if ((data[0] & 2) || store.MergeStackedTags() != 0) store.DropStackedTags();
    Check(store.StackedTagCount() == 0);
  }
  Check(store.Save() == 0);
  // Whatever was cut, the bytes in front of it are unchanged.
  std::size_t kept = 0;
  while (kept < before.size() && kept < io.bytes().size() && before[kept] == io.bytes()[kept]) ++kept;
  APE::CAPETagStore reread(&io);
  if (store.GetItemCount() > 0 && reread.HasAPE()) {
    Check(static_cast<std::size_t>(reread.TagBytesAtEnd()) <= io.bytes().size());
    Check(kept >= io.bytes().size() - static_cast<std::size_t>(reread.TagBytesAtEnd()));
    Check(reread.GetItemCount() == store.GetItemCount());
    for (int i = 0; i < store.GetItemCount(); ++i) {
      const APE::CAPETagItem* a = store.GetItem(i);
      const APE::CAPETagItem* b = reread.GetItem(reread.FindItem(a->GetKey().c_str()));
      Check(b != nullptr && a->GetValueSize() == b->GetValueSize() && a->GetFlags() == b->GetFlags() &&
            std::memcmp(a->GetValue(), b->GetValue(), static_cast<std::size_t>(a->GetValueSize())) == 0);
    }
  }
  ShowAll(reread);
  Check(reread.RemoveTags(true) == 0);
  return 0;
}
