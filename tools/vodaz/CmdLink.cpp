// vodaz link: how the plug-in reads an APL image link file.
#include <cstdio>

#include "codec/LinkFile.h"
#include "platform/platform.h"
#include "tools/vodaz/Command.h"

namespace {

// Checks that the given path can be opened as a file, parses it as an image link and prints the
// image path and block range it holds. The checks run from the most specific message to the most
// general, and each failure ends the command.
const bool registered = vodaz_cli::RegisterCommand("link", "Parse an .apl image link file", [](CLI::App* cmd) {
  auto path = std::make_shared<std::string>();
  cmd->add_option("FILE", *path, "The link file")->required();
  cmd->callback([path] {
    const std::u16string name = vodaz_cli::FromUtf8(*path);
    // The length is counted in UTF-16 units after conversion, and a name of exactly the limit is
    // refused too.
    if (name.size() >= APE::kMaxIOName) vodaz_cli::Fail(*path + ": name too long");
    if (const std::string reason = vodaz_cli::NotAFileReason(*path); !reason.empty())
      vodaz_cli::Fail(*path + ": " + reason);
    // Opened only to learn whether it can be: a failure here still has the system's reason to
    // report, while the probe below only says whether a link was found.
    const vxplat::FileHandle file =
        vxplat::FileOpen(name.c_str(), vxplat::kAccessRead, vxplat::kShareRead, vxplat::FileDisposition::kOpenExisting);
    if (file == vxplat::kInvalidFile)
      vodaz_cli::Fail(*path + ": not an image link file: cannot open: " + vodaz_cli::OsReason());
    // The probe takes the name, not this handle, so the handle is closed first.
    vxplat::FileClose(file);
    const APE::APELinkRecord link = APE::ProbeLinkFile(name.c_str());
    if (!link.found) vodaz_cli::Fail(*path + ": not an image link file");
    vodaz_cli::Out("Link file:    %s\n", vodaz_cli::Shown(*path).c_str());
    vodaz_cli::Out("Image file:   %s\n", vodaz_cli::Shown(vodaz_cli::ToUtf8(link.image_path)).c_str());
    vodaz_cli::Out("Start block:  %d\n", link.start_block);
    // A negative value is printed as stored, with its meaning beside it.
    if (link.finish_block < 0)
      vodaz_cli::Out("Finish block: %d (end of the image)\n", link.finish_block);
    else
      vodaz_cli::Out("Finish block: %d\n", link.finish_block);
  });
});

}  // namespace
