#ifndef ZOEKBAAK_SERVER_COMPRESSION_H_
#define ZOEKBAAK_SERVER_COMPRESSION_H_

#include <string>
#include <string_view>

// body compressed as a gzip stream (RFC 1952, zlib's deflate), for an
// answer a client accepts with Content-Encoding: gzip. Into *compressed;
// false when zlib fails (for want of memory), *compressed then unchanged.
bool GzipCompress(std::string_view body, std::string* compressed);

// True when an Accept-Encoding header value accepts gzip: the coding (or
// "*") listed without "q=0".
bool AcceptsGzip(const char* acceptEncoding);

#endif  // ZOEKBAAK_SERVER_COMPRESSION_H_
