/*
 * Edits and queries one file's tags through the provider that the plug-in's GetFileInfo hands out.
 * The order is fixed: open, read properties and summary, set fields, strip tags, close. Properties
 * are therefore the values from before the edits. Each step leaves its outcome in the caller's
 * report, and the return code sums them up.
 */
#include "host/player/Catalogue.h"

#include <memory>

#include "host/player/PlayerFactory.h"
#include "platform/utf.h"
#include "vo_daz/IVXAudioFileInfo.h"

namespace vxhost {

int Catalogue(const CPluginLibrary& plugin, const CatalogueOptions& options, CatalogueReport* report) {
  // Declared before info so that it is destroyed after it: the provider was given this factory's
  // address.
  CPlayerReaderFactory factory;
  IVXAudioFileInfo* made = nullptr;
  if (!plugin.GetFileInfo || plugin.GetFileInfo(&factory, &made) != 1 || !made) {
    report->error = "the plug-in hands out no file information provider (its start-up failed)";
    return kNotOpened;
  }
  std::unique_ptr<IVXAudioFileInfo, VXReleaser> info(made);
  report->opened = info->Open(options.path.c_str());
  if (!report->opened) {
    report->error = "the plug-in cannot open " + vxplat::WideToUtf8(options.path.c_str());
    // A file that cannot be opened for writing is opened to read: the last failure says why.
    if (!factory.open_failures().empty()) report->error += " (" + factory.open_failures().back() + ")";
    return kNotOpened;
  }
  if (options.properties) {
    for (const char16_t* name : kCatalogueProperties) {
      CTextReceiver text;
      if (info->GetProperty(name, &text)) report->properties.emplace_back(name, text.text);
    }
    CTextReceiver summary;
    if (info->GetInfoText(&summary)) report->summary = summary.text;
  }
  bool saved = true;
  // A refused field is noted and the rest are still tried; stripping and Close follow regardless.
  for (const auto& [field, value] : options.fields)
    if (!info->SetProperty(field.c_str(), value.c_str())) report->refused.push_back(field);
  if (options.strip) {
    report->strip_result = info->Control(kVXFileInfoRemoveTags);
    saved = report->strip_result == 0;
  }
  report->close_result = info->Close();
  // Close reports success as 1, whereas the strip request above reports it as 0.
  if (report->close_result != 1) saved = false;
  if (!saved || !report->refused.empty()) {
    report->error = "not every edit reached " + vxplat::WideToUtf8(options.path.c_str());
    return kNotSaved;
  }
  return kCatalogued;
}

}  // namespace vxhost
