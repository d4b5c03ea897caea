/*
 * Drives one format row over a stream. Begin() has to come first, as it settles the stream that
 * Listing() and End() write to and keeps that stream's UTF-8 setting for the destructor to put
 * back.
 */
#include "output/format_sink.h"

#include <utility>

FormatSink::FormatSink(OutputFormat format, Charset charset, std::function<OutputStream&()> open)
    : row_(OutputFormatRowOf(format)), charset_(charset), open_(std::move(open)) {}

FormatSink::FormatSink(OutputFormat format, Charset charset, OutputStream& out)
    : row_(OutputFormatRowOf(format)), charset_(charset), out_(&out) {}

FormatSink::~FormatSink() {
  if (begun_) out_->SetUtf8Output(utf8Before_);
}

void FormatSink::Begin() {
  if (open_ != nullptr) out_ = &open_();
  utf8Before_ = out_->Utf8Output();
  // Set only after the stream is open and its setting saved, so when open_ raises, the destructor
  // leaves out_ alone.
  begun_ = true;
  out_->SetUtf8Output(CharsetRowOf(charset_).utf8Stream);
  if (row_.head != nullptr) row_.head(*out_, charset_);
}

void FormatSink::Listing(ListingValues& values, InfoLines& lines, bool showInfo) {
  TransliterateTexts(values, charset_);
  TransliteratedInfoLines converted(lines, charset_);
  row_.listing(*out_, values, converted, showInfo);
  out_->Put('\n');
}

void FormatSink::End(const AnswerEnd& end) {
  if (row_.foot != nullptr) row_.foot(*out_, end);
}
