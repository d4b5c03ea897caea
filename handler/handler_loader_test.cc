#include "handler/handler_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/fail.h"
#include "handler/recording_test_support.h"
#include "platform/library.h"

namespace {

using handler_testing::ReadLines;

// The fatal error LoadHandler raises for spec; "" when it raises none.
std::string LoadError(const std::string& spec) {
  try {
    IOHandler* handler = LoadHandler(spec.c_str(), 'r');
    if (handler != nullptr) handler->Release();
    return "";
  } catch (const FatalError& e) {
    return e.Text();
  }
}

// A handler's library file name: "ZB" + name and the system's suffix.
std::string LibraryName(const std::string& name) { return "ZB" + name + platform::kLibrarySuffix; }

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(LoadHandler, SplitsAtTheFirstSeparatorOnly) {
  ScratchDir dir;
  std::string log = dir.File("log.txt");
  std::string script = dir.File("script.txt");
  WriteFileBytes(script, "# nothing to serve\n");
  struct Case {
    std::string spec;
    std::string parameters;  // as the handler receives them
  };
  const Case kCases[] = {
      {"recording," + log, log},
      {"recording;" + log, log},
      // the rest goes on unchanged, separators included
      {"recording," + log + "," + script, log + "," + script},
      {"recording;" + log + "," + script, log + "," + script},
      {"recording," + log + ";x", log + ";x"},
  };
  for (const Case& c : kCases) {
    std::filesystem::remove(log);
    std::filesystem::remove(log + ";x");
    IOHandler* handler = LoadHandler(c.spec.c_str(), 'r');
    ASSERT_NE(handler, nullptr) << c.spec;
    handler->Release();
    // The handler writes its log where the first part of its parameters says.
    std::string logPath = c.parameters.substr(0, c.parameters.find(','));
    std::vector<std::string> lines = ReadLines(logPath);
    ASSERT_FALSE(lines.empty()) << c.spec;
    EXPECT_EQ(lines.front(), "CreateIOHandler mode=114 parameters=" + c.parameters) << c.spec;
  }
}

TEST(LoadHandler, EntryPointReturningNoneGivesNoHandler) {
  ScratchDir dir;
  std::string spec = handler_testing::RecordingSpec(dir, "none\n");
  EXPECT_EQ(LoadHandler(spec.c_str(), 'r'), nullptr);
  std::vector<std::string> lines = ReadLines(dir.File("log.txt"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(StartsWith(lines[0], "CreateIOHandler mode=114 parameters=")) << lines[0];
}

TEST(LoadHandler, ReportsLibrariesThatCannotBeUsed) {
  struct Case {
    const char* spec;
    std::string messageStart;
    std::string loaderText;  // part of the dynamic loader's own message
  };
  const std::string kUnable = "Unable to load IO library ";
  const Case kCases[] = {
      {"nonexistent", kUnable + LibraryName("nonexistent") + ": ", LibraryName("nonexistent")},
      {"nonexistent,params", kUnable + LibraryName("nonexistent") + ": ",
       LibraryName("nonexistent")},
      // an empty name leaves the prefix and the suffix
      {",params", kUnable + LibraryName("") + ": ", LibraryName("")},
      {";", kUnable + LibraryName("") + ": ", LibraryName("")},
      {"noentry",
       "Can't locate entry point CreateIOHandler in library " + LibraryName("noentry") + ": ",
       "CreateIOHandler"},
  };
  for (const Case& c : kCases) {
    std::string message = LoadError(c.spec);
    EXPECT_TRUE(StartsWith(message, c.messageStart)) << c.spec << ": " << message;
    // The system text is the loader's message, not an errno text.
    std::string systemText = message.substr(std::min(message.size(), c.messageStart.size()));
    EXPECT_NE(systemText.find(c.loaderText), std::string::npos) << c.spec << ": " << message;
  }
}

TEST(LoadHandler, UnloadsALibraryThatFailsAfterLoading) {
  std::string binaryDir = ZB_BINARY_DIR;
  struct Case {
    const char* spec;
    std::string file;
    std::string message;
  };
  const Case kCases[] = {
      {"noentry", LibraryName("noentry"),
       "Can't locate entry point CreateIOHandler in library " + LibraryName("noentry") + ": "},
      {"failentry,x", LibraryName("failentry"), "failentry handler: refusing to start"},
  };
  for (const Case& c : kCases) {
    std::string message = LoadError(c.spec);
    EXPECT_TRUE(StartsWith(message, c.message)) << message;
    EXPECT_FALSE(platform::LibraryIsLoaded((binaryDir + "/" + c.file).c_str())) << c.spec;
  }
}

TEST(LoadHandler, KeepsALibraryThatLoaded) {
  ScratchDir dir;
  std::string spec = handler_testing::RecordingSpec(dir, "");
  IOHandler* handler = LoadHandler(spec.c_str(), 'r');
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(platform::LibraryIsLoaded((ZB_BINARY_DIR "/" + LibraryName("recording")).c_str()));
  handler->Release();
}

TEST(LoadHandler, RefusesANameWhoseFileNameDoesNotFit) {
  // "ZB" + name + the suffix and the zero byte must fit in 260 bytes.
  std::size_t room = 259 - LibraryName("").size();
  std::string fits(room, 'n');
  std::string tooLong(room + 1, 'n');
  EXPECT_TRUE(StartsWith(LoadError(fits), "Unable to load IO library " + LibraryName(fits) + ": "));
  EXPECT_EQ(LoadError(tooLong + ",params"),
            "IO library file name longer than 259 bytes: " + LibraryName(tooLong));
  std::string huge(5000, 'n');
  EXPECT_TRUE(StartsWith(LoadError(huge), "IO library file name longer than 259 bytes: ZBnnn"));
}

TEST(LoadHandler, EntryPointFailureRaisesTheHandlersMessage) {
  ScratchDir dir;
  std::string spec = handler_testing::RecordingSpec(dir, "fail CreateIOHandler\n");
  EXPECT_EQ(LoadError(spec), "recording handler: CreateIOHandler failed on request");
}

}  // namespace
