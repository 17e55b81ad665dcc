// The tags at the end of an APE file: an APEv2/APEv1 tag (items, a 32-byte footer and an
// optional 32-byte header), an ID3v1 tag (the last 128 bytes), or an APE tag followed by an
// ID3v1 tag. Items are kept in memory in the order they were added and written back as one
// APEv2 tag without header (followed by an ID3v1 tag when the file had one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/CIO.h"

namespace APE {

class CHandleFileIO;

// Save refused: the tags in the file are no longer those the items were read from (another
// program saved in between). Nothing was written.
inline constexpr int kErrorTagChanged = 1003;

// The store's table has room for this many items; loading and adding stop there.
inline constexpr int kMaxTagItems = 256;

// Item flags.
inline constexpr std::uint32_t kTagItemReadOnly = 0x1;
inline constexpr std::uint32_t kTagItemTypeMask = 0x6;
inline constexpr std::uint32_t kTagItemText = 0x0;
inline constexpr std::uint32_t kTagItemBinary = 0x2;
inline constexpr std::uint32_t kTagItemExternal = 0x4;
inline constexpr std::uint32_t kTagItemReserved = 0x6;

// Tag (footer and header) flags.
inline constexpr std::uint32_t kTagFlagHasHeader = 0x80000000u;
inline constexpr std::uint32_t kTagFlagWrittenFooter = 0x40000000u;  // set in every footer we write
inline constexpr std::uint32_t kTagFlagIsHeader = 0x20000000u;

inline constexpr int kAPETagFooterBytes = 32;
inline constexpr int kID3v1TagBytes = 128;
// Largest item area (tag size minus footer) a reader accepts.
inline constexpr std::int32_t kMaxAPETagItemBytes = 16 * 1024 * 1024;
inline constexpr std::int32_t kMaxAPETagItemCount = 65536;

// One named item. The value always has two zero bytes after its `GetValueSize` bytes, so a
// text value can be read as a terminated string.
class CAPETagItem {
 public:
  CAPETagItem(const char16_t* key, const void* value, std::int32_t value_size, std::uint32_t flags,
              bool ansi_text = false);
  CAPETagItem(const CAPETagItem&) = delete;
  CAPETagItem& operator=(const CAPETagItem&) = delete;

  const std::u16string& GetKey() const { return key_; }
  const unsigned char* GetValue() const { return value_.get(); }
  std::int32_t GetValueSize() const { return value_size_; }  // never negative
  std::uint32_t GetFlags() const { return flags_; }
  std::uint32_t GetType() const { return flags_ & kTagItemTypeMask; }
  bool IsReadOnly() const { return (flags_ & kTagItemReadOnly) != 0; }
  // Read from an APEv1 tag: the value is text in the system ANSI code page, not UTF-8.
  bool IsAnsiText() const { return ansi_text_; }

 private:
  std::u16string key_;
  std::unique_ptr<unsigned char[]> value_;
  std::int32_t value_size_;
  std::uint32_t flags_;
  bool ansi_text_;
};

// What a save did to the file, for a message that says exactly what the file holds.
enum class TagSaveState {
  kSaved,                // the new tag is in the file
  kRefused,              // nothing was written (see the reason)
  kUnchanged,            // a write failed; the file is back byte for byte as it was
  kOldTagWithLeftovers,  // a write failed; the file reads as the old tag, with leftovers after it
  kNewTagWithLeftovers,  // the new tag is in the file, but leftovers of the save could not be cut
  kUnknown,              // a write failed and the file could not be put back
};

struct TagSaveReport {
  int result = 0;
  TagSaveState state = TagSaveState::kSaved;
  const char* reason = "";          // what failed or why the save was refused, a short phrase
  std::uint32_t os_error = 0;       // the system's error code of the failing call, 0 when none
  std::int64_t leftover_bytes = 0;  // bytes after the tag that the next save removes
};

// Results: 0 success, -1 failure, 5000 buffer too small (GetItemText), or the I/O source's
// write result (Save). No call throws.
class CAPETagStore {
 public:
  // Opens the file itself (read-write, falling back to read-only) and analyses it.
  explicit CAPETagStore(const char16_t* file_name);
  // Borrows an I/O source the caller keeps alive for the store's lifetime. Without `analyse`
  // the tags are read by the first call that needs them. `audio_end` as for SetAudioEnd.
  explicit CAPETagStore(CIO* io, bool analyse = true, std::int64_t audio_end = 0);
  ~CAPETagStore();
  CAPETagStore(const CAPETagStore&) = delete;
  CAPETagStore& operator=(const CAPETagStore&) = delete;

  // Reads the tags at the end of the file into items (replacing the items in memory).
  int ReadTags();

  // No tag starts before this position: the end of the audio and of its terminating data, as
  // the stream's header gives it (0: no bound, for a file without a readable header). A store
  // already analysed reads its tags again when what it took for a tag lies before the bound.
  // A file cut short (its size below `position`) may have been tagged afterwards: from
  // `proven_from` on (-1: nowhere), an APE tag is taken when its footer and every item it
  // counts are valid and fill its bytes.
  void SetAudioEnd(std::int64_t position, std::int64_t proven_from = -1);
  std::int64_t AudioEnd() const { return audio_end_; }
  // For a stream whose header states no frame data size (before 3.98): the audio end given is
  // the least the header allows, and an APE tag after it counts only when its items prove it.
  void SetOlderLayout(bool on);

  // These four report the last analysis; asking does not analyse a store built without it.
  // Bytes at the end of the file that belong to tags (the audio ends before them).
  std::int32_t TagBytesAtEnd();
  bool HasID3v1();
  bool HasAPE();
  // The APE tag's version (1000 or 2000), -1 when none was read.
  std::int32_t APEVersion();
  // The file's tag holds items the store could not load (a key it cannot read, more than
  // kMaxTagItems items, an item area that could not be read). Save then refuses to run, as it
  // would drop them; ClearItems (the caller drops everything on purpose) clears it.
  bool HasUnloadedItems();
  // Tags in front of the tag that is read (an APE tag before the last one, an ID3v1 tag before
  // an APE tag): their items are not shown, and a save refuses to run, as it would delete
  // them, until MergeStackedTags (their items join those whose keys the read tag lacks) or
  // DropStackedTags (they go with the save) says what to do with them.
  int StackedTagCount();
  // Where each tag at the end of the file starts, the read tag's and every earlier one's, from
  // the earliest on (empty without tags).
  std::vector<std::int64_t> TagStarts();
  int MergeStackedTags();
  void DropStackedTags();
  // From here on, a store built without analysis analyses the file first.
  int GetItemCount();

  // The item, or null for an index outside 0..count-1.
  const CAPETagItem* GetItem(int index);
  // Index of the first item whose key equals `key` ignoring case, or -1 (also for null).
  int FindItem(const char16_t* key);

  // The item as text, several values joined by "; ". `capacity` (in units) is in and out:
  // on 0 the units used, on 5000 the units to ask for.
  int GetItemText(const char16_t* key, char16_t* buffer, int* capacity);

  // A null or empty value removes the item. With `split_list`, ";" separates values (one
  // space after it is dropped).
  int SetItemText(const char16_t* key, const char16_t* value, bool split_list = false);
  // 8-bit form: the value is UTF-8 when `is_utf8`, else the system ANSI code page.
  int SetItemText(const char16_t* key, const char* value, bool is_utf8, bool split_list);
  // Adds or replaces an item (null bytes or size <= 0 removes it). A read-only item is not
  // replaced; a new key beyond kMaxTagItems items, or one that is not printable ASCII, is
  // refused (-1).
  int SetItemBinary(const char16_t* key, const void* bytes, std::int32_t size, std::uint32_t flags);
  int RemoveItem(int index);
  int ClearItems();

  // Cuts every ID3v1 and APE tag from the end of the file; items in memory stay. With
  // `reanalyse`, the store reads the (now absent) tags again afterwards.
  int RemoveTags(bool reanalyse);
  // Replaces the tags of the file with one APEv2 tag holding the items (sorted by size), and
  // an ID3v1 tag after it when the file had one (its fields follow the items). On a failure
  // the file is left as it was; refused (-1, nothing written) with HasUnloadedItems. Every
  // state an interruption can leave reads as the old tag or the new one: see SaveImpl.
  int Save();
  // What the last Save did.
  const TagSaveReport& LastSaveReport() const { return report_; }
  // A file the save locks (and flushes through) when the I/O source is not a file of the
  // store's own, e.g. a host reader over that file. The lock keeps two saves apart; under it
  // the save checks that the tags in the file are the ones its items came from, and refuses
  // with kErrorTagChanged when another program saved in between.
  void SetLockPath(const char16_t* path);
  // A tag appended to a text file (a link file) begins on a line of its own: when the file
  // has no tag and does not end with a line break, the save puts one in front of the tag.
  void SetLineBreakBeforeTag(bool on) { line_break_ = on; }

  // Genre name of an ID3v1 genre index; "Undefined" for 148 to 255 (and anything else).
  static const char* GenreName(int index);

  CIO* GetIO() const { return io_; }

 private:
  void EnsureAnalysed();
  void DropItems();
  int ReadTagsImpl();
  void ReadID3v1Items(const unsigned char* tag);
  int LoadItem(const unsigned char* bytes, std::int64_t bytes_left, std::int64_t* bytes_used);
  int SetItemBinaryImpl(const char16_t* key, const void* bytes, std::int32_t size, std::uint32_t flags,
                        bool ansi = false);
  // APEv1 text items as UTF-8, for a tag written as APEv2.
  void ConvertAnsiItems();
  int SetID3Field(const char16_t* key, const unsigned char* field, int length);
  // Where the tags at the end of the file begin (the file size when there are none), or -1
  // when the file cannot be read.
  std::int64_t FindTagsStart();
  int CutAt(std::int64_t position);
  int SaveImpl();
  int Refuse(int result, const char* reason);
  struct Fingerprint {
    std::int64_t size = -1;
    std::int64_t start = -1;
    std::uint32_t crc = 0;
    bool operator==(const Fingerprint&) const = default;
  };
  Fingerprint TakeFingerprint(std::int64_t size, std::int64_t start);
  // The file a save locks and flushes: the source itself when it is a file, else one opened
  // on the lock path; null when there is none.
  CHandleFileIO* SaveFile(std::unique_ptr<CHandleFileIO>* opened);
  struct Bounds;
  Bounds TagBounds();
  // The ID3v1 tag to write after the new APE tag: `old` with the fields the items map to.
  void UpdateID3v1(unsigned char* tag);
  std::u16string ItemTextOf(int index);

  CIO* io_ = nullptr;
  CIOPtr owned_io_;
  bool analysed_ = false;
  std::int32_t tag_bytes_ = 0;
  int item_count_ = 0;
  std::unique_ptr<CAPETagItem> items_[kMaxTagItems];
  bool has_ape_ = false;
  std::int32_t ape_version_ = -1;
  bool has_id3_ = false;
  std::int64_t audio_end_ = 0;
  std::int64_t proven_from_ = -1;
  bool older_layout_ = false;
  bool unloaded_ = false;
  int stacked_ = 0;
  bool stacked_resolved_ = false;
  Fingerprint fingerprint_;
  TagSaveReport report_;
  std::u16string lock_path_;
  bool line_break_ = false;
  // Which of the keys an ID3v1 tag maps had an item after the analysis (bit per field), so a
  // save clears the ID3v1 fields whose item was removed and keeps the others.
  unsigned id3_keys_loaded_ = 0;
};

}  // namespace APE
