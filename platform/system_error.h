#ifndef ZOEKBAAK_PLATFORM_SYSTEM_ERROR_H_
#define ZOEKBAAK_PLATFORM_SYSTEM_ERROR_H_

namespace platform {

// The last failure of a system call, taken as the first thing when a fatal
// error is raised. A failed library load leaves the dynamic loader's own text,
// which then takes the place of the errno description.
//
// Thread-safety: everything here is per thread, as errno is: a pending
// loader text, and the text of an unknown code, belong to the calling
// thread, and a text returned stays valid until that thread's next call.
struct LastError {
  int code;                 // errno at the moment of the snapshot
  const char* loaderText;   // pending dynamic-loader message, or nullptr
};

// Takes the snapshot and clears any pending loader message.
LastError TakeLastError();

// One-line description of the failure: the loader text when there is one,
// otherwise the system's text for the code. Never nullptr; may be empty.
const char* DescribeError(const LastError& error);

// errno as it is now, and errno set back to a code taken that way: for a
// failure noticed ahead of the moment it is reported.
int LastErrorCode();
void SetLastErrorCode(int code);

// True when a code says the process ran short of something that comes back
// (descriptors, the system's file table, memory), not that the thing asked
// for is missing or refused: the same call may succeed later.
bool IsShortOfResources(int code);

// The system's text for an errno code, never nullptr; made without
// allocating, so a report never needs memory. (One per system:
// error_code_text.cc.)
const char* ErrorCodeText(int code);

// Records the dynamic loader's message of a failed call so that the next
// TakeLastError() reports it. REQUIRES: called straight after the failure.
void NoteLoaderError(const char* text);

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_SYSTEM_ERROR_H_
