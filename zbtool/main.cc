// zbtool: produces and verifies the directories that zoekbaak reads.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "base/fail.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "zbtool/build.h"
#include "zbtool/check.h"
#include "zbtool/generate.h"
#ifdef ZB_HAVE_SQLITE
#include "zbtool/to_sqlite.h"
#endif
#ifdef ZB_HAVE_POSTGRES
#include "zbtool/to_postgres.h"
#endif

namespace {

struct Subcommand {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
  // SIGINT and SIGTERM end the command at its next record, through the
  // owners that remove its staging or scratch folder.
  bool catchesInterrupts;
};

const Subcommand kSubcommands[] = {
    {"build", RunBuild, "build SRC DEST        build a directory from table files", true},
    {"generate", RunGenerate, "generate --subscribers N --seed S DEST   write a synthetic directory",
     true},
    {"check", RunCheck, "check DIR             verify a directory", true},
#ifdef ZB_HAVE_SQLITE
    {"to-sqlite", RunToSqlite, "to-sqlite DIR DB      copy a directory into a new SQLite database",
     false},
#endif
#ifdef ZB_HAVE_POSTGRES
    {"to-postgres", RunToPostgres,
     "to-postgres DIR CONNINFO   load a directory into a PostgreSQL database", false},
#endif
};

const char kVersionLine[] = "zbtool 0.1\n";

void WriteHelp(std::FILE* stream) {
  std::fputs("usage: zbtool COMMAND [OPTIONS] ARGS...\n", stream);
  for (const Subcommand& command : kSubcommands) std::fprintf(stream, "  %s\n", command.summary);
  std::fputs("  --version             show the version\n", stream);
  std::fputs("Run \"zbtool COMMAND --help\" (or \"zbtool help COMMAND\") for the options of a\n"
             "command; options may come before or after the operands, \"--\" ends them.\n",
             stream);
}

// Writes "zbtool COMMAND: text" as one line.
void ReportError(const char* command, const char* text) {
  std::size_t length = std::strlen(text);
  std::fprintf(stderr, "zbtool %s: %s%s", command, text,
               length > 0 && text[length - 1] == '\n' ? "" : "\n");
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit is a write error like a full disk.
  platform::IgnoreFileSizeLimitSignal();
  if (argc < 2) {
    WriteHelp(stderr);
    return 1;
  }
  // "zbtool help COMMAND" is "zbtool COMMAND --help".
  char helpOption[] = "--help";
  char* helpWords[] = {argv[0], nullptr, helpOption, nullptr};
  if (std::strcmp(argv[1], "help") == 0 && argc > 2) {
    helpWords[1] = argv[2];
    argc = 3;
    argv = helpWords;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    WriteHelp(stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::fputs(kVersionLine, stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
  }
  for (const Subcommand& command : kSubcommands) {
    if (std::strcmp(argv[1], command.name) != 0) continue;
    if (command.catchesInterrupts) platform::CatchInterrupts();
    // Every failure ends here as one line on standard error and status 1:
    // the system's own errors and those of the standard library alike.
    int status = 1;
    try {
      status = command.run(argc - 2, argv + 2);
    } catch (const FatalError& error) {
      // Interrupted: whatever a system call said about it, the run stopped
      // because it was asked to, and ends the way the signal would end it.
      if (int signal = platform::InterruptSignal(); signal != 0) {
        ReportError(command.name, "Interrupted");
        std::fflush(stdout);
        platform::DieOfSignal(signal);
      }
      ReportError(command.name, error.Text());
      return 1;
    } catch (const std::bad_alloc&) {
      ReportError(command.name, "Out of memory");
      return 1;
    } catch (const std::exception& error) {
      ReportError(command.name, error.what());
      return 1;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      ReportError(command.name, "Error writing to standard output");
      return 1;
    }
    return status;
  }
  std::fprintf(stderr, "zbtool: unknown command \"%s\"\n", argv[1]);
  WriteHelp(stderr);
  return 1;
}
