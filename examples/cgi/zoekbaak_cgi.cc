// zoekbaak.cgi: a web page for directory enquiries. Shows a search form
// (surname, telephone number, number of hits, with or without extra lines)
// and answers with zoekbaak's HTML table inside a complete UTF-8 page.
//
// The form is sent in UTF-8 (every web server and browser passes that
// through; lighttpd refuses the bare ISO-8859-1 bytes C0, C1 and F5 to FF in
// a URL). The name is converted to the directory's ISO-8859-1 before it is
// searched, so every Latin-1 letter can be searched; a character outside
// ISO-8859-1 is refused with a message. A number may be written as people
// do, "020-6241111" or "(020) 6241111": blanks, "-", "(", ")", "/" and "."
// are dropped.
//
// The visitor's input reaches zoekbaak only as the attached argument of -n
// and -t ("-nNAME"), passed with execve and no shell in between, so a name
// such as "-x" or "/t" is searched as a name and can never become an option.
// Directory texts and input are HTML-escaped; the page never names a path.
//
// Settings, from the web server's environment:
//   ZOEKBAAK_PROGRAM    the zoekbaak executable (default /usr/bin/zoekbaak)
//   ZOEKBAAK_DIRECTORY  the folder with the directory's table files (default:
//                       the folder "directory" beside this program)
//
// Build: c++ -std=c++20 -O2 -o zoekbaak.cgi zoekbaak_cgi.cc
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The longest texts the directory holds in these fields; a longer search
// value can match nothing and is refused.
constexpr std::size_t kMaxName = 60;
constexpr std::size_t kMaxPhone = 15;
constexpr unsigned kMaxHits = 100;
constexpr unsigned kDefaultHits = 20;
constexpr std::size_t kMaxQuery = 1024;
// zoekbaak's answer is bounded by the hit limit; anything beyond this is cut.
constexpr std::size_t kMaxOutput = 4 << 20;
constexpr std::size_t kMaxErrorText = 4096;

struct Request {
  bool submitted = false;
  std::string name;  // in ISO-8859-1
  std::string phone;  // the digits only
  std::string hitsText;
  unsigned hits = kDefaultHits;
  bool info = false;
};

// Refuses the request: a reason for the visitor, shown with HTTP status 400.
struct BadRequest {
  std::string reason;
};

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string EscapeAngles(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one application/x-www-form-urlencoded value; false when a %
// escape is malformed.
bool FormDecode(std::string_view text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      *out += ' ';
    } else if (c == '%') {
      if (i + 2 >= text.size()) return false;
      int high = HexValue(text[i + 1]);
      int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      *out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      *out += c;
    }
  }
  return true;
}

// The UTF-8 text converted to ISO-8859-1. Raises BadRequest for bytes that
// are not UTF-8 and for a character that ISO-8859-1 does not have.
std::string Utf8ToLatin1(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      continue;
    }
    int length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      throw BadRequest{"De zoekvraag is niet goed gecodeerd (geen UTF-8)."};
    }
    unsigned long code = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw BadRequest{"De zoekvraag is niet goed gecodeerd (geen UTF-8)."};
      code = code << 6 | (next & 0x3F);
    }
    // Over-long forms and surrogates are not UTF-8 either.
    unsigned long least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      throw BadRequest{"De zoekvraag is niet goed gecodeerd (geen UTF-8)."};
    }
    if (code > 0xFF) {
      char message[160];
      std::snprintf(message, sizeof message,
                    "Het teken U+%04lX (%.*s) komt niet voor in de telefoongids.", code, length,
                    text.data() + i);
      throw BadRequest{message};
    }
    out += static_cast<char>(code);
    i += static_cast<std::size_t>(length - 1);
  }
  return out;
}

// The ISO-8859-1 text in UTF-8, for the page.
std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | byte >> 6);
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// A number as people write it: the characters that zoekbaak -t drops too.
std::string PhoneDigits(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '-' && c != '(' && c != ')' && c != '/' && c != '.') out += c;
  }
  return out;
}

// The control characters of ISO-8859-1: C0, DEL and C1.
bool HasControlByte(std::string_view text) {
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || (byte >= 0x7f && byte < 0xa0)) return true;
  }
  return false;
}

Request ParseQuery(std::string_view query) {
  Request request;
  if (query.size() > kMaxQuery) throw BadRequest{"De zoekvraag is te lang."};
  while (!query.empty()) {
    std::size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    std::size_t equals = pair.find('=');
    std::string_view key = pair.substr(0, equals);
    std::string value;
    if (!FormDecode(equals == std::string_view::npos ? "" : pair.substr(equals + 1), &value)) {
      throw BadRequest{"De zoekvraag is niet goed gecodeerd."};
    }
    if (key == "naam") {
      request.name = Utf8ToLatin1(value);
      request.submitted = true;
    } else if (key == "telefoon") {
      request.phone = PhoneDigits(value);
      request.submitted = true;
    } else if (key == "aantal") {
      request.hitsText = value;
    } else if (key == "info") {
      request.info = !value.empty();
    }
  }
  if (request.name.size() > kMaxName) {
    throw BadRequest{"De naam is te lang: ten hoogste 60 tekens."};
  }
  if (HasControlByte(request.name)) throw BadRequest{"De naam bevat ongeldige tekens."};
  if (request.phone.size() > kMaxPhone) {
    throw BadRequest{"Het telefoonnummer is te lang: ten hoogste 15 cijfers."};
  }
  for (char c : request.phone) {
    if (c < '0' || c > '9') {
      throw BadRequest{
          "Een telefoonnummer bestaat uit cijfers, eventueel met spaties, -, (, ), / of ."};
    }
  }
  if (!request.hitsText.empty()) {
    unsigned hits = 0;
    for (char c : request.hitsText) {
      if (c < '0' || c > '9' || hits > kMaxHits) {
        hits = kMaxHits + 1;
        break;
      }
      hits = hits * 10 + static_cast<unsigned>(c - '0');
    }
    if (hits < 1 || hits > kMaxHits) {
      throw BadRequest{"Het aantal hits moet een getal van 1 tot en met 100 zijn."};
    }
    request.hits = hits;
  }
  return request;
}

struct RunResult {
  bool started = false;
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// Reads both pipes until both are closed, keeping at most limit bytes each.
void Drain(int outFd, int errFd, RunResult* result) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&result->out, &result->err};
  const std::size_t limits[2] = {kMaxOutput, kMaxErrorText};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::size_t room = limits[i] - std::min(limits[i], sinks[i]->size());
      sinks[i]->append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
  }
}

// Runs the program in directory with exactly these arguments, without a
// shell, and collects its standard output and standard error.
RunResult RunZoekbaak(const std::string& program, const std::string& directory,
                      const std::vector<std::string>& args) {
  RunResult result;
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Only what zoekbaak needs; the C locale keeps its default output set fixed.
  char path[] = "PATH=/usr/bin:/bin";
  char locale[] = "LC_ALL=C";
  char* envp[] = {path, locale, nullptr};

  pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (dup2(outPipe[1], STDOUT_FILENO) < 0 || dup2(errPipe[1], STDERR_FILENO) < 0) _exit(126);
    execve(program.c_str(), argv.data(), envp);
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (child < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }
  Drain(outPipe[0], errPipe[0], &result);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
    result.started = result.exitStatus != 126 && result.exitStatus != 127;
  }
  return result;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Keeps the markup of zoekbaak's table, line by line. zoekbaak writes the
// cell texts with & < > and " as entities already; a '<' or '>' left in a
// cell is escaped all the same, so a directory text can never become markup.
// A line that is not part of the table's markup is shown as text. Counts the
// table's rows after the head row.
std::string SafeTable(std::string_view table, int* rows) {
  static const std::string_view kFixed[] = {"<TABLE WIDTH=\"100%\" BORDER>", " <TR>", " </TR>",
                                            "</TABLE>", ""};
  static const std::string_view kCellStarts[] = {"  <TD ALIGN=LEFT COLSPAN=4>",
                                                 "  <TD ALIGN=LEFT>", "  <TH ALIGN=LEFT>"};
  std::string out;
  *rows = -1;
  while (!table.empty()) {
    std::size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    bool done = false;
    for (std::string_view fixed : kFixed) {
      if (line == fixed) {
        if (line == " <TR>") ++*rows;
        out += line;
        done = true;
        break;
      }
    }
    for (std::string_view start : kCellStarts) {
      if (done) break;
      std::string_view close = start[4] == 'H' ? "</TH>" : "</TD>";
      if (StartsWith(line, start) && EndsWith(line, close) &&
          line.size() >= start.size() + close.size()) {
        std::string_view text = line.substr(start.size(), line.size() - start.size() - close.size());
        out += start;
        out += EscapeAngles(text);
        out += close;
        done = true;
      }
    }
    if (!done) out += Escape(line);
    out += '\n';
  }
  if (*rows < 0) *rows = 0;
  return out;
}

// An error message of zoekbaak without anything that looks like a path.
std::string WithoutPaths(std::string_view message) {
  std::size_t end = message.find('\n');
  message = message.substr(0, end);
  std::string out;
  while (!message.empty()) {
    std::size_t space = message.find(' ');
    std::string_view word = message.substr(0, space);
    message = space == std::string_view::npos ? std::string_view() : message.substr(space + 1);
    if (!out.empty()) out += ' ';
    out += word.find('/') == std::string_view::npos ? std::string(word) : std::string("[...]");
  }
  return out;
}

std::string SettingOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? std::string(value) : fallback;
}

std::string DefaultDirectory() {
  const char* script = std::getenv("SCRIPT_FILENAME");
  std::string folder = script != nullptr ? script : "";
  std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  return folder + "/directory";
}

bool Write(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

std::string Form(const Request& request) {
  std::string form =
      "<form method=\"get\" action=\"\" accept-charset=\"UTF-8\">\n"
      "<p><label>Naam <input type=\"text\" name=\"naam\" maxlength=\"60\" value=\"" +
      Escape(Latin1ToUtf8(request.name)) +
      "\"></label>\n"
      "<label>Telefoonnummer <input type=\"text\" name=\"telefoon\" maxlength=\"40\" "
      "inputmode=\"tel\" value=\"" +
      Escape(request.phone) +
      "\"></label></p>\n"
      "<p><label>Aantal hits <input type=\"number\" name=\"aantal\" min=\"1\" max=\"100\" "
      "value=\"" +
      std::to_string(request.hits) +
      "\"></label>\n"
      "<label><input type=\"checkbox\" name=\"info\" value=\"1\"" +
      std::string(request.info ? " checked" : "") +
      "> met extra regels</label>\n"
      "<input type=\"submit\" value=\"Zoeken\"></p>\n"
      "</form>\n";
  return form;
}

// Writes the whole answer: header, page head, form, body text, page foot.
int Answer(const char* status, const Request& request, const std::string& body) {
  std::string page;
  if (status != nullptr) page += std::string("Status: ") + status + "\r\n";
  page +=
      "Content-Type: text/html; charset=UTF-8\r\n"
      "Cache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; "
      "form-action 'self'; connect-src 'self'\r\n"
      "\r\n"
      "<!DOCTYPE html>\n"
      "<html lang=\"nl\">\n<head>\n"
      "<meta charset=\"UTF-8\">\n"
      "<title>Zoekbaak</title>\n"
      "<style>body{font-family:sans-serif;margin:1em 2em}table{border-collapse:collapse}"
      "td,th{padding:2px 8px}.fout{color:#a00}</style>\n"
      "</head>\n<body>\n<h1>Zoekbaak</h1>\n";
  page += Form(request);
  page += body;
  page += "</body>\n</html>\n";
  bool written = Write(page);
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}

std::string Paragraph(const char* cssClass, const std::string& text) {
  return std::string("<p class=\"") + cssClass + "\">" + Escape(text) + "</p>\n";
}

}  // namespace

int main() {
  const char* method = std::getenv("REQUEST_METHOD");
  const char* query = std::getenv("QUERY_STRING");
  Request request;
  if (method != nullptr && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
    return Answer("405 Method Not Allowed", request,
                  Paragraph("fout", "Alleen zoeken met GET is mogelijk."));
  }
  try {
    request = ParseQuery(query != nullptr ? query : "");
  } catch (const BadRequest& bad) {
    Request shown;  // the refused input is not shown again
    return Answer("400 Bad Request", shown, Paragraph("fout", bad.reason));
  }
  if (!request.submitted) return Answer(nullptr, request, "");
  if (request.name.empty() && request.phone.empty()) {
    return Answer(nullptr, request, Paragraph("melding", "Vul een naam of een telefoonnummer in."));
  }

  // The table comes in UTF-8, as the page; the arguments are ISO-8859-1.
  std::vector<std::string> args = {"zoekbaak", "-,h", "-autf-8",
                                   "-" + std::to_string(request.hits)};
  if (!request.name.empty()) args.push_back("-n" + request.name);
  if (!request.phone.empty()) args.push_back("-t" + request.phone);
  if (request.info) args.push_back("-i");
  RunResult run = RunZoekbaak(SettingOr("ZOEKBAAK_PROGRAM", "/usr/bin/zoekbaak"),
                              SettingOr("ZOEKBAAK_DIRECTORY", DefaultDirectory()), args);

  std::string searched = "Gezocht op";
  if (!request.name.empty()) searched += " naam \"" + Latin1ToUtf8(request.name) + "\"";
  if (!request.name.empty() && !request.phone.empty()) searched += " en";
  if (!request.phone.empty()) searched += " telefoonnummer " + request.phone;
  std::string body = Paragraph("vraag", searched);
  if (!run.started) {
    return Answer("500 Internal Server Error", request,
                  body + Paragraph("fout", "De telefoongids is op dit moment niet beschikbaar."));
  }
  if (run.exitStatus != 0) {
    // zoekbaak's messages quote the arguments as it got them: ISO-8859-1.
    std::string message = Latin1ToUtf8(WithoutPaths(run.err));
    if (message.empty()) message = "onbekende fout";
    return Answer("500 Internal Server Error", request,
                  body + Paragraph("fout", "Het zoeken is mislukt: " + message));
  }
  int rows = 0;
  std::string table = SafeTable(run.out, &rows);
  if (rows == 0) return Answer(nullptr, request, body + Paragraph("melding", "Geen hits."));
  return Answer(nullptr, request, body + table);
}
