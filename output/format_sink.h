#ifndef ZOEKBAAK_OUTPUT_FORMAT_SINK_H_
#define ZOEKBAAK_OUTPUT_FORMAT_SINK_H_

#include <functional>

#include "output/charset.h"
#include "output/listing_sink.h"
#include "output/output_format.h"
#include "output/output_stream.h"

// A sink that writes the listings as one format's bytes in one character
// set: the format row's head at Begin(), each listing brought into the set
// and ended with "\n", the foot at End(). With a set written as UTF-8 the
// stream converts for as long as the sink lives, and is then left as it
// was.
class FormatSink final : public ListingSink {
 public:
  // Writes to the stream that open gives, asked for once, at Begin(): a
  // front may so leave a file unopened until the enquiry has checked its
  // start. open may raise (a file that cannot be opened).
  FormatSink(OutputFormat format, Charset charset, std::function<OutputStream&()> open);
  // Writes to out, which must outlive the sink.
  FormatSink(OutputFormat format, Charset charset, OutputStream& out);
  ~FormatSink() override;
  FormatSink(const FormatSink&) = delete;
  FormatSink& operator=(const FormatSink&) = delete;

  void Begin() override;
  void Listing(ListingValues& values, InfoLines& lines, bool showInfo) override;
  void End(const AnswerEnd& end) override;
  FormatSink* AsFormatSink() override { return this; }

  const OutputFormatRow& Row() const { return row_; }
  Charset CharsetOf() const { return charset_; }
  // The stream written to. REQUIRES: Begin() returned.
  OutputStream& Stream() { return *out_; }

 private:
  const OutputFormatRow& row_;
  Charset charset_;
  std::function<OutputStream&()> open_;
  OutputStream* out_ = nullptr;
  bool begun_ = false;
  bool utf8Before_ = false;  // the stream's UTF-8 output before Begin()
};

#endif  // ZOEKBAAK_OUTPUT_FORMAT_SINK_H_
