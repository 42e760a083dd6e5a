// The 126 bytes that once overran a telnet caller's door: an unasked start
// of compression (IAC SB COMPRESS2 IAC SE), then a zlib stream of 100,000
// CRs. Kept as a case wherever a caller's bytes are taken.
#pragma once

#include <string>

namespace owls::testing {

// The zlib stream alone, 121 bytes.
std::string DeflatedCrs();
// IAC SB COMPRESS2 IAC SE and the stream.
std::string CompressionPayload();

}  // namespace owls::testing
