#ifndef ZOEKBAAK_CLI_PROGRAM_TEST_SUPPORT_H_
#define ZOEKBAAK_CLI_PROGRAM_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/program.h"
#include "support/run_program.h"

// Runs the program entry in this process, in the basic fixture directory,
// with the listing and the diagnostics going to files of a scratch folder
// ("-o out -O diag" after the test's arguments).
class InProcessProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(ZB_SOURCE_DIR "/tests/fixtures/basic");
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  // The program's exit status for args.
  int RunEntry(const std::vector<std::string>& args) {
    std::vector<std::string> texts = {"zoekbaak"};
    texts.insert(texts.end(), args.begin(), args.end());
    texts.insert(texts.end(), {"-o", out_, "-O", diag_});
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    return ProgramEntry(static_cast<int>(texts.size()), argv.data());
  }

  ScratchDir dir_;
  std::string out_ = dir_.File("out.txt");
  std::string diag_ = dir_.File("diag.txt");

 private:
  std::filesystem::path previous_;
};

#endif  // ZOEKBAAK_CLI_PROGRAM_TEST_SUPPORT_H_
