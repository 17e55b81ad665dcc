// VXString: the system's text type. UTF-16 text held through one pointer to its first unit,
// with a VXStringBlock header in front; copies share the block until one is written.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "toolkit/VXFormatArg.h"
#include "toolkit/VXStringManager.h"

// One match found by ReplaceMulti: which find string, and where.
struct VXStringReplaceHit {
  std::int32_t index;
  std::int32_t position;
};

// Flags of FormatInteger and FormatDouble.
enum : std::uint32_t {
  kVXNumberSpaceFill = 0x01,  // leading zeros (but the last digit) as spaces
  kVXNumberLowerCase = 0x02,  // digit letters in lower case
  kVXNumberHexPrefix = 0x04,  // "0x" before base-16 digits (unsigned variant)
  kVXNumberPlus = 0x08,       // "+" before a non-negative double
};

// Flags of EscapeXML.
enum : std::uint32_t {
  kVXEscapeApostrophe = 0x04,
  kVXEscapeQuote = 0x08,
  kVXEscapeControl = 0x10,
  kVXEscapeControlAsQuestion = 0x20,  // with kVXEscapeControl
};

class VXString {
 public:
  VXString();
  VXString(const char16_t* text);
  VXString(const char16_t* text, std::int32_t count);
  VXString(const VXString& other);
  VXString(VXString&& other) noexcept;
  ~VXString();
  VXString& operator=(const VXString& other);
  VXString& operator=(VXString&& other) noexcept;
  VXString& operator=(const char16_t* text);

  // A string whose block comes from the given manager (another module's, in tests).
  static VXString WithManager(IVXStringManager* manager, const char16_t* text);

  const char16_t* c_str() const { return units_; }
  std::int32_t GetLength() const { return Block()->length; }
  bool IsEmpty() const { return GetLength() == 0; }
  char16_t operator[](std::int32_t index) const { return units_[index]; }
  const VXStringBlock* GetBlock() const { return Block(); }

  void Empty();
  // Writable room for at least n + 1 units (n = -1: the current length); the block is
  // held until ReleaseBuffer.
  char16_t* GetBuffer(std::int32_t n, bool exactSize = false, bool keepContent = true);
  // n = -1: up to the first 0. Returns the reference count as it stood.
  std::int32_t ReleaseBuffer(std::int32_t n = -1);
  void SetText(const char16_t* units, std::int32_t count);
  void SetFromWide(const char16_t* text, bool honourByteOrderMark = false);

  void Append(const char16_t* units, std::int32_t count);
  void Append(const char16_t* text) { Append(text, -1); }
  void Append(const VXString& other);
  void Append(const char16_t* units1, std::int32_t count1, const char16_t* units2, std::int32_t count2,
              const char16_t* units3 = nullptr, std::int32_t count3 = 0, const char16_t* units4 = nullptr,
              std::int32_t count4 = 0);
  VXString& operator+=(const VXString& other) {
    Append(other);
    return *this;
  }
  VXString& operator+=(const char16_t* text) {
    Append(text, -1);
    return *this;
  }
  friend VXString operator+(const VXString& a, const VXString& b);
  friend VXString operator+(const VXString& a, const char16_t* b);

  VXString Left(std::int32_t n) const;
  VXString Right(std::int32_t n) const;
  VXString Mid(std::int32_t start, std::int32_t count) const;
  VXString Mid(std::int32_t start) const;
  VXString RightOfLast(const char16_t* set) const;
  VXString RightOfLast(char16_t unit) const;

  void TrimCount(std::int32_t front, std::int32_t back);
  void Trim();
  std::int32_t Replace(char16_t oldUnit, char16_t newUnit);
  void MakeLower();
  // replacements may be null (matches are removed); prefix and suffix may be null.
  std::int32_t ReplaceMulti(const char16_t* const* finds, const char16_t* const* replacements, std::int32_t count,
                            bool caseSensitive, bool keepFound, const char16_t* prefix = nullptr,
                            const char16_t* suffix = nullptr);

  bool FindEnclosed(const char16_t* opening, const char16_t* closing, std::int32_t start, bool includeDelimiters,
                    bool nested, bool toEnd, std::int32_t* begin, std::int32_t* end) const;
  VXString GetLineAfter(const char16_t* key, bool toEnd) const;

  static bool IsEqual(const char16_t* a, const char16_t* b);
  static std::int32_t CompareNoCase(const char16_t* a, const char16_t* b);
  static std::int32_t CompareNoCase(const char16_t* a, const char16_t* b, std::int32_t n);
  // 0 when the string starts with the prefix.
  std::int32_t CompareStart(const char16_t* prefix, bool caseSensitive, std::int32_t emptyResult) const;
  bool EndsWithBackslash() const;
  bool operator==(const VXString& other) const { return IsEqual(units_, other.units_); }
  bool operator==(const char16_t* text) const { return IsEqual(units_, text); }

  // ---- Formatting ----
  void Format(const char16_t* format, std::int32_t count, const VXFormatArg* const* args);
  void AppendFormat(const char16_t* format, std::int32_t count, const VXFormatArg* const* args);
  template <class... A>
  requires(sizeof...(A) <= 4 && (std::is_constructible_v<VXFormatArg, const A&> &&
                                 ...)) void Format(const char16_t* format, const A&... values) {
    const VXFormatArg records[4] = {VXFormatArg(values)...};
    const VXFormatArg* pointers[4] = {&records[0], &records[1], &records[2], &records[3]};
    Format(format, 4, pointers);
  }
  template <class... A>
  requires(sizeof...(A) <= 4 && (std::is_constructible_v<VXFormatArg, const A&> &&
                                 ...)) void AppendFormat(const char16_t* format, const A&... values) {
    const VXFormatArg records[4] = {VXFormatArg(values)...};
    const VXFormatArg* pointers[4] = {&records[0], &records[1], &records[2], &records[3]};
    AppendFormat(format, 4, pointers);
  }

  static VXString FromInt(std::int32_t value);
  void SetNumber(std::int64_t value, std::int32_t minDigits, std::int32_t base);
  static VXString FromDouble(double value, std::int32_t decimals, bool fixed, std::int32_t minIntegerDigits,
                             std::uint32_t flags = 0);

  // Writes into buffer[position..size); returns the new position.
  static std::int32_t FormatInteger(char16_t* buffer, std::int32_t size, std::int32_t position, std::int64_t value,
                                    std::int32_t minDigits, std::int32_t base, std::uint32_t flags = 0);
  static std::int32_t FormatUnsigned(char16_t* buffer, std::int32_t size, std::int32_t position, std::uint64_t value,
                                     std::int32_t minDigits, std::int32_t base, std::uint32_t flags = 0);
  static constexpr std::int32_t kFormatDoubleUnits = 256;
  // Writes at most kFormatDoubleUnits units (no terminator); returns how many.
  static std::int32_t FormatDouble(char16_t* out, double value, std::int32_t decimals, bool fixed,
                                   std::int32_t minIntegerDigits, std::uint32_t flags = 0);
  // The process's decimal separator, '.' or ',' (worked out once from the C runtime locale).
  static char16_t DecimalSeparator();

  // ---- Parsing ----
  static std::int32_t ParseInt(const char16_t* text);
  static std::uint32_t ParseHex(const char16_t* text);
  static std::uint64_t ParseHex64(const char16_t* text);
  static double ParseDouble(const char16_t* text, std::int32_t* used = nullptr);
  static bool IsDigit(char16_t unit);
  // 0 to 9 for a unit in one of the decimal digit ranges, otherwise -1.
  static int DigitValue(char16_t unit);

  // ---- Encodings ----
  // Each byte as the unit of the same value (no code page).
  static VXString FromLatin1(const char* text);
  static VXString FromANSI(const char* text);
  static VXString FromUTF8(const char* bytes);
  void SetFromANSI(const char* text);
  static std::unique_ptr<char[]> ToANSI(const char16_t* text);
  void SetFromUTF8(const char* bytes);
  static std::unique_ptr<char[]> ToUTF8(const char16_t* text, std::int32_t count = -1);
  void RedecodeUTF8();
  void URLDecode();
  void EscapeXML(std::uint32_t flags);

  // ---- Tokens and names ----
  void AppendToken(const char16_t* text, std::int32_t count = -1);
  static bool ReadToken(const VXString& source, std::int32_t& position, VXString& result);
  static std::int32_t ReadTokenInt(const VXString& source, std::int32_t& position, std::int32_t defaultValue);
  void IncrementName();

 private:
  explicit VXString(char16_t* units) : units_(units) {}
  VXStringBlock* Block() const { return VXStringBlock::FromUnits(units_); }
  IVXStringManager* Manager() const { return Block()->manager; }
  static void Release(char16_t* units);
  bool Aliases(const char16_t* units) const;

  char16_t* units_;
};

static_assert(sizeof(VXString) == sizeof(void*));
