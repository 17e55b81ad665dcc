// The module object: attach counting, refusal, the run sequence and command-line splitting.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "toolkit/VXApp.h"

namespace {

// Records the calls made into the module object. The names in order show the sequence, and
// init_result lets a test make the initialisation fail.
class CountingApp final : public VXApp {
 public:
  bool InitInstance() override {
    order += "init ";
    ++inits;
    return init_result;
  }
  bool ExitInstance() override {
    order += "exit ";
    ++exits;
    // The base class still does its own part of the shutdown, and its answer is passed on.
    return VXApp::ExitInstance();
  }
  void Run() override { order += "run "; }

  int inits = 0;
  int exits = 0;
  bool init_result = true;
  std::string order;
};

// Only its address is used, as a module handle that can be compared.
int kModule;

TEST(VXAppAttach, TwiceAttachedOnceDetachedInitialisesOnceAndStays) {
  CountingApp app;
  // Constructing the object is enough to make it the current one; no attach is needed.
  EXPECT_EQ(VXGetCurrentApp(), &app);
  EXPECT_TRUE(app.OnDllMain(&kModule, kVXProcessAttach));
  EXPECT_TRUE(app.OnDllMain(&kModule, kVXProcessAttach));
  EXPECT_EQ(app.inits, 1);
  EXPECT_EQ(app.Module(), &kModule);
  // Neither call may touch the count, or the single detach that follows would not leave it at 1.
  EXPECT_TRUE(app.OnDllMain(&kModule, 2));  // a thread attaching
  EXPECT_TRUE(app.OnDllMain(&kModule, 3));
  EXPECT_TRUE(app.OnDllMain(&kModule, kVXProcessDetach));
  EXPECT_EQ(app.exits, 0);
  EXPECT_EQ(app.AttachCount(), 1);
  EXPECT_TRUE(app.OnDllMain(&kModule, kVXProcessDetach));
  EXPECT_EQ(app.exits, 1);
  EXPECT_EQ(app.AttachCount(), 0);
  EXPECT_FALSE(app.Arguments().IsEmpty()) << "the process's command line was split";
}

TEST(VXAppAttach, FailedInitialisationRefusesOnceAndShutsDownOnce) {
  CountingApp app;
  app.init_result = false;
  // A refused attach shuts down within the same call, so exit follows init although the
  // initialisation failed.
  EXPECT_FALSE(app.OnDllMain(&kModule, kVXProcessAttach));
  EXPECT_EQ(app.order, "init exit ");
  // The detach a loader sends after a refused attach finds nothing left to shut down.
  EXPECT_TRUE(app.OnDllMain(&kModule, kVXProcessDetach));
  EXPECT_EQ(app.exits, 1);
  EXPECT_EQ(app.AttachCount(), 0);
}

TEST(VXAppRun, RunsBetweenInitAndExitAndAnswersTheExitCode) {
  CountingApp app;
  EXPECT_EQ(app.RunWithInstance(&kModule, nullptr, 5), 0);
  EXPECT_EQ(app.order, "init run exit ");
  // The same object runs twice, so the first sequence is cleared before the second is recorded.
  app.order.clear();
  app.init_result = false;
  // A failed initialisation skips run but not exit.
  app.RunInProcess();
  EXPECT_EQ(app.order, "init exit ");
  EXPECT_TRUE(app.Hook7());
  EXPECT_TRUE(app.Hook8());
}

// Spaces and tabs separate arguments, and those at either end add none. Quotes group and
// disappear, even in the middle of a word. A pair of quotes with nothing between them is an empty
// argument, while an empty line has no arguments at all.
TEST(VXAppCommandLine, SplitsLikeTheSystem) {
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> arguments;
  } cases[] = {
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"  prog\t a  ", {u"prog", u"a"}},
      {u"\"C:\\Program Files\\p.exe\" \"two words\"", {u"C:\\Program Files\\p.exe", u"two words"}},
      {u"a\"b c\"d e", {u"ab cd", u"e"}},
      {u"a\\\"b", {u"a\"b"}},              // odd backslashes: a literal quote
      {u"a\\\\\"b c\"", {u"a\\b c"}},      // even: half of them, and the quote groups
      {u"a\\\\b \\", {u"a\\\\b", u"\\"}},  // backslashes before no quote stay
      {u"\"\"", {u""}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    VXStringArray arguments;
    VXApp::SplitCommandLine(c.line, arguments);
    std::vector<std::u16string> got;
    for (std::int32_t i = 0; i < arguments.GetCount(); ++i) got.push_back(arguments.GetAt(i).c_str());
    EXPECT_EQ(got, c.arguments);
  }
}

}  // namespace

namespace {

// The command line the POSIX backend builds from the process's arguments splits back into
// exactly those arguments.
TEST(VXAppCommandLine, JoinedArgumentsSplitBack) {
  // Each text needs its own care when joined. The empty one would vanish without quotes. The one
  // with spaces that ends in two backslashes has to be quoted, and its backslashes doubled: two in
  // front of the closing quote would come back as one.
  const std::vector<std::u16string> arguments = {u"/usr/bin/prog",     u"two words",   u"",
                                                 u"quote\"inside",     u"back\\slash", u"trailing\\",
                                                 u"both \\\" and\\\\", u"tab\there",   u"\\\\\""};
  VXStringArray split;
  VXApp::SplitCommandLine(vxplat::JoinCommandLine(arguments.data(), arguments.size()).c_str(), split);
  std::vector<std::u16string> got;
  for (std::int32_t i = 0; i < split.GetCount(); ++i) got.push_back(split.GetAt(i).c_str());
  EXPECT_EQ(got, arguments);
}

}  // namespace
