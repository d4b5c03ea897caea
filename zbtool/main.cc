// zbtool: produces and verifies the directories that zoekbaak reads.
#include <cstdio>
#include <cstring>

#include "base/fail.h"
#include "zbtool/build.h"
#include "zbtool/check.h"
#include "zbtool/generate.h"
#include "zbtool/to_sqlite.h"
#ifdef ZB_HAVE_POSTGRES
#include "zbtool/to_postgres.h"
#endif

namespace {

struct Subcommand {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

const Subcommand kSubcommands[] = {
    {"build", RunBuild, "build SRC DEST        build a directory from table files"},
    {"generate", RunGenerate, "generate --subscribers N --seed S DEST   write a synthetic directory"},
    {"check", RunCheck, "check DIR             verify a directory"},
    {"to-sqlite", RunToSqlite, "to-sqlite DIR DB      copy a directory into a new SQLite database"},
#ifdef ZB_HAVE_POSTGRES
    {"to-postgres", RunToPostgres, "to-postgres DIR CONNINFO   load a directory into a PostgreSQL database"},
#endif
};

void WriteHelp(std::FILE* stream) {
  std::fputs("usage: zbtool COMMAND [OPTIONS] ARGS...\n", stream);
  for (const Subcommand& command : kSubcommands) std::fprintf(stream, "  %s\n", command.summary);
  std::fputs("Run \"zbtool COMMAND --help\" for the options of a command.\n", stream);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    WriteHelp(stderr);
    return 1;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    WriteHelp(stdout);
    return 0;
  }
  for (const Subcommand& command : kSubcommands) {
    if (std::strcmp(argv[1], command.name) != 0) continue;
    try {
      return command.run(argc - 2, argv + 2);
    } catch (const FatalError& error) {
      std::size_t length = std::strlen(error.Text());
      std::fprintf(stderr, "zbtool %s: %s%s", command.name, error.Text(),
                   length > 0 && error.Text()[length - 1] == '\n' ? "" : "\n");
      return 1;
    }
  }
  std::fprintf(stderr, "zbtool: unknown command \"%s\"\n", argv[1]);
  WriteHelp(stderr);
  return 1;
}
