// ParseCommandLine on arbitrary argument vectors: the input's bytes split at
// each zero byte into at most 32 arguments. The parser must accept them or
// raise one FatalError, never read outside its arguments, and leave the
// settings in the state its header promises (a canonical character set).
//
// -o and -O open files. So that no run can name a file outside the scratch
// folder the fuzzer runs in, "/" is kept only as an argument's first byte
// (the option prefix), and an argument after a bare -o or -O (two bytes, the
// file name as the next argument) does not start with "/" either.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/fail.h"
#include "cli/command_line.h"
#include "output/charset.h"
#include "output/output_format.h"
#include "cli/run_settings.h"

namespace {

constexpr std::size_t kMaxArguments = 32;

bool TakesFileName(const std::string& option) {
  return option.size() == 2 && (option[1] == 'o' || option[1] == 'O');
}

void CloseOpened(RunSettings& settings) {
  settings.outputFile.CloseQuietly();
  settings.diagnosticsFile.CloseQuietly();
}

// After an accepted command line the set is a known one, and a format that
// declares its encoding only ever gets a set that XML allows, and one that is
// always UTF-8 gets UTF-8.
bool IsAcceptableCharset(const RunSettings& settings) {
  Charset named;
  if (!CharsetFromName(CharsetName(settings.enquiry.charset), &named) || named != settings.enquiry.charset) {
    return false;
  }
  const OutputFormatRow& row = OutputFormatRowOf(settings.enquiry.format);
  if (row.alwaysUtf8 && settings.enquiry.charset != Charset::kUtf8) return false;
  return !row.declaresXmlEncoding || CharsetRowOf(settings.enquiry.charset).allowedInXml;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("zb-fuzz-command-line-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1, "zoekbaak");
  std::string word;
  for (std::size_t i = 0; i <= size && words.size() <= kMaxArguments; ++i) {
    if (i < size && data[i] != 0) {
      char c = static_cast<char>(data[i]);
      if (c == '/' && !word.empty()) c = '_';
      if (c == '/' && TakesFileName(words.back())) c = '_';
      word += c;
      continue;
    }
    words.push_back(word);
    word.clear();
  }

  // Writable copies: -a lower-cases its argument in place.
  std::vector<std::vector<char>> storage;
  std::vector<char*> argv;
  for (const std::string& w : words) storage.emplace_back(w.c_str(), w.c_str() + w.size() + 1);
  for (std::vector<char>& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  RunSettings settings;
  bool accepted = true;
  try {
    ParseCommandLine(settings, static_cast<int>(words.size()), argv.data());
  } catch (const FatalError& error) {
    accepted = false;
    if (std::strlen(error.Text()) == 0) std::abort();  // every refusal has a message
  }
  if (accepted && !IsAcceptableCharset(settings)) std::abort();
  CloseOpened(settings);
  return 0;
}
