// The telnet filter on what a caller sends, in pieces as reads cut it, with
// the door's bytes going out between them: never more bytes to the door than
// came in, no answer that agrees to an option the door neither offered nor
// takes, and every FFh of the door's reaches the caller doubled, nothing else
// added.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/host/links/telnet_filter.h"

namespace {

constexpr uint8_t kIac = 255, kWill = 251, kDo = 253;

// Binary, echo and suppress-go-ahead on this side; on the client's, binary,
// suppress-go-ahead, terminal type and window size.
bool AgreedTo(uint8_t command, uint8_t option) {
  if (command == kWill) return option == 0 || option == 1 || option == 3;
  return option == 0 || option == 3 || option == 24 || option == 31;
}

// Every WILL and DO among the answers the filter gave.
bool AnswersAgreeOnlyTo(const owls::host::Bytes& answers) {
  for (size_t i = 0; i < answers.size(); ++i) {
    if (answers[i] != kIac || i + 1 == answers.size()) continue;
    const uint8_t command = answers[++i];
    if (command < kWill || command > 254) continue;
    if (i + 1 == answers.size()) return false;  // a negotiation cut short
    const uint8_t option = answers[++i];
    if ((command == kWill || command == kDo) && !AgreedTo(command, option)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  owls::fuzz::FuzzInput input(data, size);
  owls::host::TelnetFilter telnet;
  owls::host::Bytes to_host;
  telnet.Start(to_host);
  while (!input.Empty()) {
    // A piece: its length, whether it goes out (the door's) or comes in.
    const uint8_t head = input.Byte();
    const std::string_view piece = input.Take(head & 0x7F);
    const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
    if (head & 0x80) {
      to_host.clear();
      telnet.Outgoing(bytes, piece.size(), to_host);
      const auto iacs = static_cast<size_t>(std::count(piece.begin(), piece.end(), '\xFF'));
      OWLS_FUZZ_REQUIRE(to_host.size() == piece.size() + iacs);
    } else {
      owls::host::Bytes to_door, answers;
      telnet.Incoming(bytes, piece.size(), to_door, answers);
      OWLS_FUZZ_REQUIRE(to_door.size() <= piece.size());
      OWLS_FUZZ_REQUIRE(AnswersAgreeOnlyTo(answers));
    }
  }
  OWLS_FUZZ_REQUIRE(telnet.WindowColumns() >= 0 && telnet.WindowColumns() <= 0xFFFF);
  return 0;
}
