#include "output/output_format.h"

#include "output/csv_writer.h"
#include "output/html_writer.h"
#include "output/json_writer.h"
#include "output/plain_writer.h"
#include "output/vcard_writer.h"
#include "output/xml_writer.h"

namespace {

void CsvListing(OutputStream& out, const ListingValues& values, InfoLines& info, bool showInfo) {
  // The last argument is all that parts the two comma-delimited formats.
  WriteCsvListing(out, values, info, showInfo, false);
}

void CsvExtendedListing(OutputStream& out, const ListingValues& values, InfoLines& info,
                        bool showInfo) {
  WriteCsvListing(out, values, info, showInfo, true);
}

void HtmlHead(OutputStream& out, Charset) { WriteHtmlHead(out); }
void HtmlFoot(OutputStream& out, const AnswerEnd&) { WriteHtmlFoot(out); }

void XmlHead(OutputStream& out, Charset charset) {
  // The XML head takes the encoding's name from the character set's own row, so the declaration
  // follows the run's set.
  WriteXmlHead(out, CharsetRowOf(charset).xmlName);
}
void XmlFoot(OutputStream& out, const AnswerEnd&) { WriteXmlFoot(out); }

void JsonHead(OutputStream& out, Charset) { WriteJsonHead(out); }
void JsonListing(OutputStream& out, const ListingValues& values, InfoLines& info, bool showInfo) {
  WriteJsonListing(out, values, info, showInfo);
}
void JsonFoot(OutputStream& out, const AnswerEnd& end) {
  WriteJsonFoot(out, end.CutShort());
}

// The one list of the formats.
const OutputFormatRow kFormats[] = {
    // format, name, head, listing, foot, declaresXmlEncoding, alwaysUtf8
    {OutputFormat::kPlain, "plain", nullptr, WritePlainListing, nullptr, false, false},
    {OutputFormat::kCsv, "csv", nullptr, CsvListing, nullptr, false, false},
    {OutputFormat::kCsvExtended, "csv-extended", nullptr, CsvExtendedListing, nullptr, false,
     false},
    {OutputFormat::kHtml, "html", HtmlHead, WriteHtmlListing, HtmlFoot, false, false},
    {OutputFormat::kXml, "xml", XmlHead, WriteXmlListing, XmlFoot, true, false},
    {OutputFormat::kJson, "json", JsonHead, JsonListing, JsonFoot, false, true},
    {OutputFormat::kVcard, "vcard", nullptr, WriteVcardListing, nullptr, false, true},
};

}  // namespace

const OutputFormatRow& OutputFormatRowOf(OutputFormat format) {
  // Rows are matched by their format field, so their order need not follow the enumerators.
  for (const OutputFormatRow& row : kFormats) {
    if (row.format == format) return row;
  }
  return kFormats[0];  // unreachable: every enumerator has a row
}
