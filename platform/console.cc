#include "platform/console.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace platform {

int ConsoleOutputCodePage() {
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

}  // namespace platform
