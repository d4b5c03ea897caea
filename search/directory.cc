/*
 * Opens a handler or else the text files' folders, and releases the handler once, in Finish() or
 * else in the destructor.
 */
#include "search/directory.h"

#include "handler/handler_loader.h"
#include "handler/io_handler.h"
#include "search/directory_files.h"

Directory::Directory(const char* handlerSpec) {
  if (handlerSpec != nullptr) handler_ = LoadHandler(handlerSpec, 'r');
  if (handler_ == nullptr) folders_.emplace();
}

Directory::Directory(TextFolder folder) {
  DirectoryFiles files = ListDirectoryFiles();
  // The names are handed over as rows of kNameSize characters, so both types must agree on that
  // width.
  static_assert(DirectoryFiles::kNameSize == TableFolders::kNameSize);
  folders_.emplace(folder.path, files.names, files.count);
  if (folder.oneThread) folders_->KeepBlockCaches();
}

Directory::~Directory() {
  if (handler_ != nullptr) handler_->Release();
}

void Directory::EndEnquiry() {
  if (handler_ != nullptr) handler_->Finish();
}

void Directory::Finish() {
  if (handler_ == nullptr) return;
  // Forgotten only after Finish(): if Finish() raises, the destructor still
  // releases the handler.
  handler_->Finish();
  IOHandler* handler = handler_;
  // Cleared before Release(), so the destructor cannot release the handler a second time.
  handler_ = nullptr;
  handler->Release();
}
