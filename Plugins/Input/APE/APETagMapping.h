// Between the host's field names and the APE tag's item keys: reads items as text, writes
// edited values back (multi-value fields as lists), moves the front cover between the tag
// and a picture file, keeps alternative keys readable, migrates items of the old naming
// scheme and repairs item types some host versions stored wrongly.
#pragma once

#include <cstdint>

#include "codec/APETagStore.h"
#include "toolkit/VXString.h"
#include "vo_daz/IVXReader.h"

class IVXDllString;

class CAPETagMapping {
 public:
  // The store is borrowed. Pictures named by WriteField are loaded through the factory
  // (local files and the host's other resources alike); without one, from local files.
  CAPETagMapping(APE::CAPETagStore* store, IVXReaderFactory* factory);
  CAPETagMapping(const CAPETagMapping&) = delete;
  CAPETagMapping& operator=(const CAPETagMapping&) = delete;

  // The table's key for a host field, else the field itself (after the old prefix when asked).
  static VXString MapFieldName(const char16_t* field, bool with_prefix);
  static bool IsMultiValueField(const char16_t* field);

  bool ReadField(const char16_t* field, IVXDllString* out);
  // False when the store refuses the value (or the picture cannot be had).
  bool WriteField(const char16_t* field, const char16_t* value);
  bool ReadItemText(const char16_t* key, IVXDllString* out);

  APE::CAPETagStore* store() const { return store_; }
  bool modified() const { return modified_; }

 private:
  void RepairTypes();
  void PurgeOldScheme();
  bool SetText(const char16_t* key, const char16_t* value, bool split);
  bool ReadPicture(IVXDllString* out);
  bool WritePicture(const char16_t* value);

  APE::CAPETagStore* store_;
  IVXReaderFactory* factory_;
  bool purge_pending_ = true;
  bool modified_ = false;
};
