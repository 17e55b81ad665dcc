// The property map's token form over arbitrary input: LoadTokens must end quickly for any
// text (whatever count it claims), and what it loaded must survive SaveTokens and a second
// LoadTokens unchanged. The first byte chooses how the rest becomes text: odd, each byte
// is one unit; even, byte pairs are UTF-16 units.
#include <cstdint>
#include <string>

#include "toolkit/VXPropertyMap.h"
#include "toolkit/VXStringArray.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  std::u16string units;
  if (data[0] & 1) {
    for (std::size_t i = 1; i < size; ++i) units.push_back(static_cast<char16_t>(data[i]));
  } else {
    for (std::size_t i = 1; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  // Units after a 0 are not part of the text.
  const VXString text(units.c_str());

  std::int32_t position = 0;
  VXPropertyMap map;
  map.LoadTokensAt(text, position);
  if (position < 0 || position > text.GetLength()) __builtin_trap();

  VXString saved;
  map.SaveTokens(saved, true);
  VXPropertyMap again;
  again.LoadTokens(saved);
  if (!again.IsSameAs(map) || !map.IsSameAs(again)) __builtin_trap();
  VXString resaved;
  again.SaveTokens(resaved, true);
  if (resaved.GetLength() != saved.GetLength()) __builtin_trap();

  // Every key is found again, also after copying, and the typed getters take any value.
  VXStringArray keys;
  map.ForEach([&](const VXString& key, const VXString&) { keys.Add(key); });
  if (keys.GetCount() != map.GetCount()) __builtin_trap();
  const VXPropertyMap copy(map);
  for (const VXString& key : keys) {
    if (!copy.Contains(key.c_str())) __builtin_trap();
    volatile std::int32_t i = map.GetInt(key.c_str(), 0);
    volatile double d = map.GetDouble(key.c_str(), 0.5);
    volatile std::uint64_t p = map.GetPointer(key.c_str(), 1);
    (void)i, (void)d, (void)p;
  }
  keys.RemoveDuplicates();
  if (keys.GetCount() != map.GetCount()) __builtin_trap();  // map keys already differ without case
  const VXString dump = map.Dump(u"<", u">\n");
  for (const VXString& key : keys) map.Remove(key.c_str());
  if (!map.IsEmpty() || map.GetMap()) __builtin_trap();
  (void)dump;
  return 0;
}
