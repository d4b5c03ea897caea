#include "platform/console.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace platform {

namespace {

// The locale name that setlocale(LC_CTYPE, "") takes: the first non-empty
// one of LC_ALL, LC_CTYPE and LANG; nullptr when all are unset or empty.
const char* CharacterLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* name = std::getenv(variable);
    if (name != nullptr && name[0] != '\0') return name;
  }
  return nullptr;
}

// The codeset part of a locale name (language[_territory][.codeset][@modifier])
// in the C library's normalized form: letters and digits only, letters in lower
// case. False when the name has no codeset part or it does not fit.
bool NormalizedCodeset(const char* name, char (&codeset)[16]) {
  const char* p = name;
  while (*p != '\0' && *p != '.' && *p != '@') ++p;
  if (*p != '.') return false;
  std::size_t n = 0;
  for (++p; *p != '\0' && *p != '@'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (n + 1 >= sizeof codeset) return false;
      codeset[n++] = static_cast<char>(c);
    }
  }
  codeset[n] = '\0';
  return n > 0;
}

// True when the locale's name alone shows that its character set is none of
// the sets the console rule tells apart (the two code pages and UTF-8), so
// that loading the locale can be skipped. A UTF-8 name is not enough alone: a
// locale of that name that is not installed counts as none. The C and
// POSIX locales are built in and plain ASCII. A name that carries a codeset is
// accepted by the C library only with data of that codeset (it compares the
// two, normalized), so a codeset other than the code pages' rules them out.
bool NameRulesOutCodePages(const char* name) {
  if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
    return true;
  }
  char codeset[16];
  if (!NormalizedCodeset(name, codeset)) return false;
  for (const char* codePage : {"cp437", "ibm437", "cp850", "ibm850", "utf8"}) {
    if (std::strcmp(codeset, codePage) == 0) return false;
  }
  return true;
}

// The folder where the C library looks for a locale's files when LOCPATH
// does not name others.
constexpr const char* kLocaleFolder = "/usr/lib/locale";

// True when the name is a UTF-8 locale's (language[_territory].codeset, the
// codeset UTF-8 in any spelling the C library accepts, no modifier) and that
// locale's character data lies in the C library's folder, under the name as
// written or with its codeset normalized, so that loading it would succeed
// and tell UTF-8: the C library accepts a named codeset only with data of
// that codeset. Anything else (another LOCPATH, a name the folder does not
// hold, as for a locale that is not installed, or that lies only in the
// locale archive) is left to the C library.
bool NameIsInstalledUtf8(const char* name) {
  const char* locpath = std::getenv("LOCPATH");
  if (locpath != nullptr && locpath[0] != '\0') return false;
  char codeset[16];
  if (!NormalizedCodeset(name, codeset) || std::strcmp(codeset, "utf8") != 0) return false;
  std::size_t n = 0;
  for (; name[n] != '\0'; ++n) {
    const unsigned char c = static_cast<unsigned char>(name[n]);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!plain || n > 64) return false;
  }
  if (name[0] == '.') return false;
  const char* dot = std::strchr(name, '.');
  const int language = static_cast<int>(dot - name);
  char path[128];
  struct stat status;
  // The normalized spelling first: the one localedef installs.
  std::snprintf(path, sizeof path, "%s/%.*s.utf8/LC_CTYPE", kLocaleFolder, language, name);
  if (stat(path, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) return true;
  if (std::strcmp(dot + 1, "utf8") == 0) return false;  // the same file
  std::snprintf(path, sizeof path, "%s/%s/LC_CTYPE", kLocaleFolder, name);
  return stat(path, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

}  // namespace

int ConsoleOutputCodePage() {
  // The process starts in the C locale; without setlocale it stays there.
  const char* name = CharacterLocaleName();
  if (NameRulesOutCodePages(name)) return 0;
  if (NameIsInstalledUtf8(name)) return kUtf8CodePage;
  int codePage = 0;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset != nullptr) {
      if (std::strcmp(codeset, "CP437") == 0 || std::strcmp(codeset, "IBM437") == 0) {
        codePage = 437;
      } else if (std::strcmp(codeset, "CP850") == 0 || std::strcmp(codeset, "IBM850") == 0) {
        codePage = 850;
      } else if (std::strcmp(codeset, "UTF-8") == 0) {
        codePage = kUtf8CodePage;
      }
    }
  }
  std::setlocale(LC_ALL, "C");
  return codePage;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace platform
