#include "search/directory.h"

#include "handler/handler_loader.h"
#include "handler/io_handler.h"

Directory::Directory(const char* handlerSpec) {
  if (handlerSpec != nullptr) handler_ = LoadHandler(handlerSpec, 'r');
  if (handler_ == nullptr) folders_.emplace();
}

Directory::~Directory() {
  if (handler_ != nullptr) handler_->Release();
}

void Directory::Finish() {
  if (handler_ == nullptr) return;
  // Forgotten only after Finish(): if Finish() raises, the destructor still
  // releases the handler.
  handler_->Finish();
  IOHandler* handler = handler_;
  handler_ = nullptr;
  handler->Release();
}
