// vodaz: play, inspect and verify Monkey's Audio files from the command line.
#include <cstdio>

#include "platform/platform.h"
#include "tools/vodaz/Command.h"

#ifndef VODAZ_VERSION
#define VODAZ_VERSION "0"
#endif

int main(int argc, char** argv) {
  // A file-size limit makes a write fail, which a tag save undoes, instead of killing the tool
  // in the middle of it.
  vxplat::IgnoreFileSizeLimitSignal();
  CLI::App app{"vodaz - Monkey's Audio (.ape, .mac, .apl) tool"};
  app.allow_windows_style_options(false);  // paths begin with '/' too
  app.set_version_flag("--version", std::string("vodaz ") + VODAZ_VERSION);
  app.require_subcommand(1);
  vodaz_cli::SetupAll(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vodaz: %s\n", e.what());
    return 1;
  }
  return 0;
}
