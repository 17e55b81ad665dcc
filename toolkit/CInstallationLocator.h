// Finds the host's installation folder and shares it, through the process block, with every
// module of the process that uses the toolkit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/VXSharedMemory.h"
#include "toolkit/VXString.h"

// What discovery looks at; folders end with a separator.
struct VXDiscoveryInput {
  VXString program_folder;
  VXString module_folder;
  VXString installation_name;  // empty: chosen by folder, else by the default name
};

struct VXDiscoveryResult {
  VXString folder;  // empty when no installation was found
  bool portable = false;
};

// The registry keys of the installation records (the second for a module in an x64 folder).
inline constexpr const char16_t* kVXInstallationsKey = u"Software\\Zandrel\\Brimvale\\Installations";
inline constexpr const char16_t* kVXInstallationsKeyWow = u"Software\\WOW6432Node\\Zandrel\\Brimvale\\Installations";
inline constexpr const char16_t* kVXPortableMarker = u"Portable.dat";

// Portable.dat in the program folder, else the installation records: the record of the name
// given; without one, the first record holding the program folder, else the first holding
// this module's folder, else the default record.
VXDiscoveryResult VXDiscoverInstallation(const VXDiscoveryInput& input);
// Whether path names folder or one of its parents: a prefix ignoring case that ends at a
// separator of folder (C:\Prog is no prefix of C:\Program Files\).
bool VXIsFolderPrefix(const VXString& path, const VXString& folder);
// The folder part of a path, with its final separator; empty without one.
VXString VXFolderOf(const VXString& path);
// folder, a separator unless it ends with one, then name; name alone for an empty folder.
// Installation records are written by hand and often lack the final separator: joined
// without one, "C:\Prog" and "VXTools.dll" would name C:\ProgVXTools.dll beside the folder.
VXString VXJoinPath(const VXString& folder, const char16_t* name);
// Stores text in a 260-unit path field, zero-terminated. Text that does not fit is stored
// empty: cut short it would name another folder.
void VXStorePathField(unsigned char* block, std::size_t offset, const char16_t* text);
VXString VXReadPathField(const unsigned char* block, std::size_t offset);
// The process block's name for this process.
VXString VXProcessBlockName();

class CInstallationLocator {
 public:
  // How long an opener waits for the block's creator to finish setting it up: this many
  // pauses of a millisecond (at least 5 s).
  static constexpr std::int32_t kCreatorWaitPauses = 5000;

  // Opens or creates the block. Only the module that created it sets it up; every other opener
  // waits until its flag says the fields are there. A creator that has not finished within
  // `wait_pauses` pauses failed on the way (a block is set up in microseconds): the opener
  // then sets the block up itself, over what is there.
  explicit CInstallationLocator(const VXString& block_name, std::int32_t wait_pauses = kCreatorWaitPauses);
  CInstallationLocator(const CInstallationLocator&) = delete;
  CInstallationLocator& operator=(const CInstallationLocator&) = delete;

  // The block, or null when it could not be had.
  const unsigned char* Block() const { return memory_.Address(); }
  // Whether this locator set the block up (the first toolkit user of the process).
  bool InitialisedBlock() const { return initialised_here_; }
  VXString Field(std::size_t offset) const;
  bool IsPortable() const;

  // Runs discovery again and stores the result (set_folders: also the second and module
  // folders).
  void Discover(const VXString& installation_name, bool set_folders);

 private:
  void InitialiseBlock();

  VXSharedMemory memory_;
  bool initialised_here_ = false;
};

// The module's locator, made on first use.
CInstallationLocator* GetInstallationLocator();
VXString GetInstallPath();
VXString GetModuleFolder();
VXString GetAppDataFolder();
