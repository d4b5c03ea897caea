#ifndef ZOEKBAAK_HANDLER_IO_HANDLER_H_
#define ZOEKBAAK_HANDLER_IO_HANDLER_H_

// The interface between zoekbaak and a data-source handler library. This
// header stands alone: a handler library is built from it and nothing else.
//
// A handler library is a shared library named "ZB" + name + ".so" ("ZB" +
// name + ".dll" on Windows) that exports
//   extern "C" ZB_HANDLER_EXPORT IOHandler* CreateIOHandler(const char* parameters, int mode);
// zoekbaak calls it once for each opened directory (mode is 'r'): once a run
// for the command line, once for each worker's directory in the web service,
// and again when a worker opens its directory anew. A null result means "no
// handler", and the directory then reads the text files. The objects' virtual slots are fixed in
// the order below; slots zoekbaak never calls are placeholders, so that the
// slot numbers stay stable. Neither class has a virtual destructor: zoekbaak
// never deletes these objects, it ends their use with Release().
//
// To end the run with an error, a handler calls ZoekbaakFail() with a
// printf-style message, for example
//   ZoekbaakFail(0, "SQLite error on %s: %s", path, message);
// It does not return: the error unwinds through the caller, which releases the
// cursors and the handler, and zoekbaak reports the message and exits with 1.
// A handler never prints anything itself.

#include <cstdarg>
#include <cstdint>

// Marks the functions a handler library exports.
#if defined(_WIN32)
#define ZB_HANDLER_EXPORT __declspec(dllexport)
#else
#define ZB_HANDLER_EXPORT __attribute__((visibility("default")))
#endif

// The printf dialect of ZoekbaakFail's message: the C99 one, also under
// MinGW-w64, whose system C runtime has another.
#if defined(__MINGW32__)
#define ZB_HANDLER_PRINTF gnu_printf
#else
#define ZB_HANDLER_PRINTF printf
#endif

class IOCursor {
 public:
  virtual void Reserved0();  // slot 0, never called
  virtual void Reserved1();  // slot 1, never called
  // Slot 2: runs one SELECT statement. The text belongs to the caller and is
  // freed after EndBind(); keep a copy if it is needed later.
  virtual bool Execute(const char* statement) = 0;
  virtual void Reserved3();  // slot 3, never called
  // Slot 4: column (0-based, in select-list order) is delivered into buffer,
  // as zero-terminated text of at most maxLength bytes; *nullIndicator is set
  // non-zero for NULL and zero otherwise. Both stay valid until Release().
  virtual bool BindColumn(std::int32_t column, char* buffer, std::uint32_t maxLength,
                          unsigned char* nullIndicator) = 0;
  // Slot 5: all columns are bound.
  virtual bool EndBind() = 0;
  // Slot 6: fills the bound buffers with the next row; false when there is
  // none (then only Release() follows).
  virtual bool Fetch() = 0;
  // Slot 7: the cursor is no longer used; the handler may free it.
  virtual void Release() = 0;

 protected:
  ~IOCursor() = default;
};

class IOHandler {
 public:
  virtual void Reserved0();  // slot 0, never called
  // Slot 1: a new cursor for one read of one table. Several are alive at once.
  virtual IOCursor* CreateCursor() = 0;
  // Slot 2: the run ended normally; every cursor has been released.
  virtual bool Finish() = 0;
  // Slot 3: the handler is no longer used (after Finish(), or alone after a
  // fatal error).
  virtual void Release() = 0;

 protected:
  ~IOHandler() = default;
};

// Placeholder slots, defined inline so a handler library needs no other code.
inline void IOCursor::Reserved0() {}
inline void IOCursor::Reserved1() {}
inline void IOCursor::Reserved3() {}
inline void IOHandler::Reserved0() {}

extern "C" {
// The entry point every handler library exports.
typedef IOHandler* (*CreateIOHandlerFunction)(const char* parameters, int mode);

// zoekbaak's fatal error with the arguments of a printf-style message.
// Never returns.
typedef void (*ZoekbaakFailFunction)(int withSystemText, const char* format, std::va_list args);

// An optional second entry point: when a library exports it, zoekbaak calls
// it with its fail function before CreateIOHandler.
typedef void (*ZoekbaakSetFailFunction)(ZoekbaakFailFunction fail);

// Provided by zoekbaak: raises its fatal error with the printf-style message
// (withSystemText non-zero appends the text of the last failed system call).
// Never returns.
[[noreturn]] void ZoekbaakFail(int withSystemText, const char* format, ...)
    __attribute__((format(ZB_HANDLER_PRINTF, 2, 3)));
}

#if defined(_WIN32) && !defined(ZB_PROGRAM_PROVIDES_FAIL)
// A Windows library cannot leave a function of the program unresolved, so
// there the handler side of ZoekbaakFail is defined here and forwards to the
// fail function that zoekbaak hands over through ZoekbaakSetFail.
inline ZoekbaakFailFunction zoekbaakFailEntry = nullptr;

extern "C" ZB_HANDLER_EXPORT inline void ZoekbaakSetFail(ZoekbaakFailFunction fail) {
  zoekbaakFailEntry = fail;
}

extern "C" inline void ZoekbaakFail(int withSystemText, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  zoekbaakFailEntry(withSystemText, format, args);
  __builtin_unreachable();
}
#endif

#endif  // ZOEKBAAK_HANDLER_IO_HANDLER_H_
