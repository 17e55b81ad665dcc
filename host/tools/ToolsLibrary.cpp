// The stand-in of the host's shared tools library: start-up, log, a cached reader for a
// path, settings sections, the text search and the path-known notice, each call written to
// the call log. Settings (host/standin/StandInSupport.h) steer it:
//   [Startup] No Tools Object=1   the entry point answers null
//   [Startup] Fail=1, Error=TEXT  the start-up fails, with TEXT as its reason
//   [Reader Cache] Enabled=1      paths get the library's own cached reader
#include <memory>
#include <new>
#include <vector>

#include "host/reader/FileReader.h"
#include "host/standin/StandInSupport.h"
#include "platform/platform.h"
#include "vo_daz/IVXTools.h"

#if defined(_WIN32)
// C linkage keeps the entry point's name unmangled, so it can be looked up by its plain name.
#define TOOLS_EXPORT extern "C" __declspec(dllexport)
#else
// The attribute keeps the symbol exported even when the build hides symbols by default.
#define TOOLS_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using vxhost::CallLog;
using vxhost::Narrow;

// Upper limit on the different paths CachedReader keeps; further paths get no reader.
constexpr std::size_t kCacheReaders = 4;

// Besides ASCII this folds the Latin-1 capitals, which also lie 32 below their small letters: 0xC0
// becomes 0xE0. 0xD7 is the multiplication sign inside that range and has no small form.
char16_t Fold(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  return c;
}

class CStartup final : public IVXToolsStartup {
 public:
  VX_IMPLEMENT_DESTROY(CStartup)
  bool Start(const char16_t* module_name, VXBStr* error) override {
    // Read on each call, so a test can let one start fail and a later one succeed by editing the
    // settings.
    if (vxhost::SettingInt(u"Startup", u"Fail", 0) != 0) {
      std::u16string reason;
      vxhost::FindSetting(u"Startup", u"Error", &reason);
      // Without an Error text, *error is left as the caller set it.
      if (error && !reason.empty()) *error = vxplat::SysStringAlloc(reason.c_str());
      CallLog("startup", "1 Start(" + Narrow(module_name) + ") failed");
      return false;
    }
    // Opens the way for GetStartup to answer kinds other than 1.
    started = true;
    CallLog("startup", "1 Start(" + Narrow(module_name) + ")");
    return true;
  }
  bool started = false;
};

class CLog final : public IVXToolsLog {
 public:
  VX_IMPLEMENT_DESTROY(CLog)
  void Write(const char16_t* source, const char16_t* line) override {
    CallLog("log", Narrow(source) + ": " + Narrow(line));
  }
};

// Plain search from each start position in turn, answering the index of the first match or -1. It
// holds no state, so one object serves all callers.
class CSearch final : public IVXTextSearch {
 public:
  VX_IMPLEMENT_DESTROY(CSearch)
  std::int32_t Find(const char16_t* text, const char16_t* sought, std::int32_t mode) override {
    CallLog("search", "1 Find(mode " + std::to_string(mode) + ")");
    if (!text || !sought) return -1;
    const bool fold = mode == kVXToolsSearchNoCase;
    for (std::int32_t i = 0;; ++i) {
      std::int32_t j = 0;
      while (sought[j] && text[i + j] && (fold ? Fold(text[i + j]) == Fold(sought[j]) : text[i + j] == sought[j])) ++j;
      // Reaching the end of sought means all of it matched: "cd" in "abcd" answers 2. An empty
      // sought matches at once and answers 0.
      if (!sought[j]) return i;
      // The text ran out during the comparison, so what follows any later start is shorter still
      // and cannot match. Stopping here also keeps i from passing the terminator.
      if (!text[i + j]) return -1;
    }
  }
};

// A view of one settings section that stores only the section's name. Values come from the file on
// each call, so two objects for the same section agree, and a Remove through one is seen by the
// other.
class CSection final : public IVXSettingsSection {
 public:
  // name must not be null; GetSettingsSection checks that before constructing.
  explicit CSection(const char16_t* name) : name_(name) {}
  // Logged from the destructor, so the call log shows whether and when a caller gave the section
  // back.
  ~CSection() { CallLog("section", "0 Release(" + Narrow(name_.c_str()) + ")"); }
  VX_IMPLEMENT_DESTROY(CSection)
  const char16_t* GetName() override { return name_.c_str(); }
  std::int32_t GetInt(const char16_t* name, std::int32_t default_value) override {
    const std::int32_t value = vxhost::SettingInt(name_.c_str(), name, default_value);
    CallLog("section", "2 GetInt(" + Narrow(name) + ") = " + std::to_string(value));
    return value;
  }
  VXBStr GetText(const char16_t* name, const char16_t* default_value) override {
    std::u16string value;
    // The default stands in only for a missing setting. One that is present but empty answers the
    // empty text, whereas GetInt takes its default in that case too.
    if (!vxhost::FindSetting(name_.c_str(), name, &value)) value = default_value ? default_value : u"";
    CallLog("section", "3 GetText(" + Narrow(name) + ") = " + Narrow(value.c_str()));
    return vxplat::SysStringAlloc(value.data(), static_cast<std::uint32_t>(value.size()));
  }
  bool Remove(const char16_t* name) override {
    const bool removed = vxhost::RemoveSetting(name_.c_str(), name);
    CallLog("section", "4 Remove(" + Narrow(name) + ")" + (removed ? "" : " none"));
    return removed;
  }

 private:
  std::u16string name_;
};

// Hands out pointers to its own members for start-up, log and search, and to readers in its cache;
// these stay the library's. Only the section objects are made new for each request.
class CTools final : public IVXTools {
 public:
  void Attach(void* state, void* module) override {
    CallLog("tools", "0 Attach(state " + vxhost::PointerText(state) + (module ? ", module)" : ", no module)"));
  }
  void Detach(bool notify, void* module) override {
    CallLog("tools", std::string("1 Detach(notify ") + (notify ? "1" : "0") + (module ? ", module)" : ", no module)"));
  }
  void Unused2() override {}
  void ModuleUnloading(void* module) override {
    CallLog("tools", module ? "3 ModuleUnloading" : "3 ModuleUnloading(null)");
  }
  void StartupComplete(std::int32_t flags) override {
    CallLog("tools", "4 StartupComplete(" + std::to_string(flags) + ")");
  }
  void Unused5() override {}
  void Unused6() override {}
  void Unused7() override {}
  void Unused8() override {}
  // Kind 1 always gets the start-up object, since Start has to be called through it. Other kinds
  // get null until a Start has succeeded.
  void* GetStartup(std::int32_t kind, const char16_t* module_name) override {
    CallLog("tools", "9 GetStartup(" + std::to_string(kind) + ", " + Narrow(module_name) + ")");
    if (kind == 1) return static_cast<IVXToolsStartup*>(&startup_);
    return startup_.started ? &startup_ : nullptr;
  }
  // The argument makes no difference: one log object serves every request.
  IVXToolsLog* GetLog(std::int32_t) override { return &log_; }
  IVXTextSearch* GetTextSearch() override {
    CallLog("tools", "11 GetTextSearch");
    return &search_;
  }
  void Unused12() override {}
  void Unused13() override {}
  void Unused14() override {}
  void Unused15() override {}
  void Unused16() override {}
  void Unused17() override {}
  void Unused18() override {}
  void Unused19() override {}
  void Unused20() override {}
  void Unused21() override {}
  // Callers asking for the same path share one reader and therefore its file position, so each
  // should seek before reading.
  IVXReader* GetReaderForPath(const char16_t* path) override {
    IVXReader* reader = CachedReader(path);
    CallLog("tools", "22 GetReaderForPath(" + Narrow(path) + ")" + (reader ? " cached" : " none"));
    return reader;
  }
  void Unused23() override {}
  IVXSettingsSection* GetSettingsSection(const char16_t* name, std::int32_t flags) override {
    CallLog("tools", "24 GetSettingsSection(" + Narrow(name) + ", " + std::to_string(flags) + ")");
    // The new section belongs to the caller, who must destroy it.
    return name ? new (std::nothrow) CSection(name) : nullptr;
  }
  void Unused25() override {}
  void Unused26() override {}
  void Unused27() override {}
  void Unused28() override {}
  void Unused29() override {}
  void Unused30() override {}
  void Unused31() override {}
  void Unused32() override {}
  void InstallPathKnown() override { CallLog("tools", "33 InstallPathKnown"); }

 private:
  // The library keeps its readers until it unloads; callers only borrow them.
  IVXReader* CachedReader(const char16_t* path) {
    // The setting is checked before the cache, so switching it off hides readers already cached
    // but does not destroy them; pointers given out earlier stay valid.
    if (!path || vxhost::SettingInt(u"Reader Cache", u"Enabled", 0) == 0) return nullptr;
    for (auto& entry : cache_)
      if (entry.path == path) return entry.reader.get();
    // Nothing is evicted, because a caller may still hold any of the cached readers. A fifth path
    // gets null while the first four go on being answered.
    if (cache_.size() >= kCacheReaders) return nullptr;
    std::unique_ptr<IVXReader, VXReleaser> reader(new (std::nothrow) vxhost::CFileReader(path, false));
    // A file that cannot be opened takes up no place in the cache, and a later request tries it
    // again.
    if (!reader || !reader->Open()) return nullptr;
    // Growing the vector moves the owning pointers, not the readers, so borrowed pointers survive
    // it.
    cache_.push_back({path, std::move(reader)});
    return cache_.back().reader.get();
  }

  struct Cached {
    std::u16string path;
    std::unique_ptr<IVXReader, VXReleaser> reader;
  };
  CStartup startup_;
  CLog log_;
  CSearch search_;
  std::vector<Cached> cache_;
};

// The single instance behind the entry point; its started flag and reader cache are shared by
// everyone who loads the library.
CTools g_tools;

}  // namespace

TOOLS_EXPORT IVXTools* GetVXToolsDLL(std::int32_t version) {
  // Logged ahead of both checks, so a refused request is on record as well.
  CallLog("tools", "GetVXToolsDLL(" + std::to_string(version) + ")");
  if (vxhost::SettingInt(u"Startup", u"No Tools Object", 0) != 0) return nullptr;
  // Only an exact version match gets the object; older and newer numbers alike get null.
  return version == kVXToolsInterfaceVersion ? &g_tools : nullptr;
}
