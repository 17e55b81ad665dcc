// The string array, the string map and the unique string list driven by arbitrary operation
// sequences and compared after every step with plain standard-library models. Texts come
// from a small alphabet with both cases, so case-insensitive matches are frequent.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "toolkit/VXStringArray.h"
#include "toolkit/VXStringMap.h"
#include "toolkit/VXUniqueList.h"

namespace {

// Hands out the fuzz bytes one by one. Past the end, reads give 0, so an operation that starts on
// the last byte still gets complete operands. The buffer is borrowed and must outlive this object.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  unsigned Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::u16string Text() {
    static constexpr char16_t kAlphabet[] = u"aAbBcC:(";
    std::u16string text;
    // Lengths run from 0 to 5, so empty texts occur too. The index stops at 7 and never picks the
    // alphabet's terminating zero.
    for (unsigned n = Byte() % 6; n > 0; --n) text.push_back(kAlphabet[Byte() % 8]);
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Lowers ASCII letters only, which covers the whole alphabet above. The models use the folded text
// as identity, so "aB" and "Ab" are one key.
std::u16string Fold(std::u16string text) {
  for (auto& u : text)
    if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u + 32);
  return text;
}

std::u16string Text(const VXString& s) { return std::u16string(s.c_str(), static_cast<std::size_t>(s.GetLength())); }

// Traps instead of using assert, so the checks also run in builds that define NDEBUG.
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The whole array is compared after each step, so the work grows much faster than the input; the
  // limit keeps a run short.
  if (size > 4096) return 0;
  Input in(data, size);
  VXStringArray array;
  std::vector<std::u16string> arrayModel;
  VXStringMap map;
  std::map<std::u16string, std::pair<std::u16string, std::u16string>> mapModel;  // folded key: key, value
  VXStringUniqueList list;
  std::set<std::u16string> listModel;  // folded

  while (!in.Empty()) {
    switch (in.Byte() % 10) {
      case 0: {
        const std::u16string text = in.Text();
        // Add must return the index of the new element, which is the count before the call.
        Check(array.Add(text.c_str()) == static_cast<std::int32_t>(arrayModel.size()));
        arrayModel.push_back(text);
        break;
      }
      case 1: {
        // Index runs from -2 to 37 and n from -1 to 6, to reach the invalid cases as well. The
        // model treats a negative index, a count below 1 or an index past the end as no change,
        // and clips the rest: with 5 elements, index 3 and n 6 remove two.
        const auto index = static_cast<std::int32_t>(in.Byte() % 40) - 2,
                   n = static_cast<std::int32_t>(in.Byte() % 8) - 1;
        array.RemoveAt(index, n);
        const auto count = static_cast<std::int32_t>(arrayModel.size());
        if (index >= 0 && n > 0 && index < count)
          arrayModel.erase(arrayModel.begin() + index, arrayModel.begin() + std::min(count, index + n));
        break;
      }
      case 2: {
        const auto n = static_cast<std::int32_t>(in.Byte() % 40);
        array.SetSize(n);
        // Growing adds empty strings, so the array's new elements must be empty as well.
        arrayModel.resize(static_cast<std::size_t>(n));
        break;
      }
      case 3: {
        array.RemoveDuplicates();
        // The first spelling stays and the order is kept: "a", "B", "A" becomes "a", "B".
        std::vector<std::u16string> kept;
        std::set<std::u16string> seen;
        for (const auto& t : arrayModel)
          if (seen.insert(Fold(t)).second) kept.push_back(t);
        arrayModel = kept;
        break;
      }
      case 4: {
        const std::u16string text = in.Text();
        const bool caseSensitive = in.Byte() & 1;
        // The loop ends at the first match, so Find must return the lowest matching index, or -1
        // without a match.
        std::int32_t expected = -1;
        for (std::size_t i = 0; i < arrayModel.size() && expected < 0; ++i)
          if (caseSensitive ? arrayModel[i] == text : Fold(arrayModel[i]) == Fold(text))
            expected = static_cast<std::int32_t>(i);
        Check(array.Find(text.c_str(), caseSensitive) == expected);
        break;
      }
      case 5: {
        const std::u16string key = in.Text(), value = in.Text();
        map.SetAt(key.c_str(), VXString(value.c_str()));
        // try_emplace leaves an existing entry alone: storing "aB" = "b" and then "Ab" = "c" must
        // leave one entry, "aB" = "c".
        auto [it, inserted] = mapModel.try_emplace(Fold(key), key, value);
        if (!inserted) it->second.second = value;  // the first key text stays
        break;
      }
      case 6: {
        const std::u16string key = in.Text();
        // erase returns 0 or 1 here, so RemoveKey must report whether the key was present.
        Check(map.RemoveKey(key.c_str()) == (mapModel.erase(Fold(key)) == 1));
        break;
      }
      case 7: {
        const std::u16string key = in.Text();
        const VXString* found = map.Find(key.c_str());
        const auto it = mapModel.find(Fold(key));
        Check((found != nullptr) == (it != mapModel.end()));
        if (found) Check(Text(*found) == it->second.second);
        break;
      }
      case 8: {
        const std::u16string text = in.Text();
        // Add must return true only for a text that is new without regard to case: "A" after "a"
        // gives false.
        Check(list.Add(VXString(text.c_str())) == listModel.insert(Fold(text)).second);
        break;
      }
      case 9: {
        const std::u16string text = in.Text();
        Check(list.Remove(text.c_str()) == (listModel.erase(Fold(text)) == 1));
        break;
      }
    }
    // Counts are compared for all three containers but contents only for the array. Map values are
    // checked by lookups and the final iteration, list entries through the results of Add and
    // Remove.
    Check(array.GetCount() == static_cast<std::int32_t>(arrayModel.size()));
    for (std::size_t i = 0; i < arrayModel.size(); ++i)
      Check(Text(array.GetAt(static_cast<std::int32_t>(i))) == arrayModel[i]);
    Check(map.GetCount() == static_cast<std::int32_t>(mapModel.size()));
    Check(list.GetCount() == static_cast<std::int32_t>(listModel.size()));
  }

  // Iteration visits every entry once, with the key text it was first stored with.
  std::size_t visited = 0;
  // Each visited pair must match the model, and the visit count afterwards exposes skipped or
  // extra entries.
  map.ForEach([&](const VXString& key, const VXString& value) {
    const auto it = mapModel.find(Fold(Text(key)));
    Check(it != mapModel.end() && it->second.first == Text(key) && it->second.second == Text(value));
    ++visited;
  });
  Check(visited == mapModel.size());
  // Integer division sets the lower limit: 9 entries need at least 4 buckets, a single entry none.
  if (map.GetCount() > 0) Check(map.GetBucketCount() >= (map.GetCount() - 1) / 2);  // about two per bucket
  return 0;
}
