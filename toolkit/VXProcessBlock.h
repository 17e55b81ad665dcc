// The process block: the named shared memory through which every module of a process that
// uses the toolkit shares the installation folders. Its layout is an interface with the
// host's modules (little-endian; paths are zero-terminated UTF-16 in 260-unit fields).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kVXProcessBlockSize = 3184;
inline constexpr std::int32_t kVXProcessBlockVersion = 26;
inline constexpr const char16_t* kVXProcessBlockNameFormat = u"Zandrel Process v%d (%d)";
inline constexpr std::size_t kVXPathField = 260;  // units

namespace vxblock {
inline constexpr std::size_t kInitialised = 0;  // 1 byte: 1 once every other field is set
inline constexpr std::size_t kProcessPath = 2;
inline constexpr std::size_t kInstallFolder = 524;
inline constexpr std::size_t kSecondFolder = 1046;
inline constexpr std::size_t kModuleFolder = 1568;
inline constexpr std::size_t kAppDataFolder = 2090;
inline constexpr std::size_t kThreadId = 2616;     // 4 bytes
inline constexpr std::size_t kSignedValue = 2624;  // 8 bytes: -2147483647
inline constexpr std::size_t kPortable = 2632;     // 1 byte
inline constexpr std::size_t kMinusOne = 3168;     // 4 bytes: -1
inline constexpr std::size_t kNinetyNine = 3176;   // 4 bytes: 99, stored atomically
}  // namespace vxblock
