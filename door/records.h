// The board's fixed-layout records, byte for byte as they lie in the files:
// only bytes, numbers little-endian through LeField, so a record is its file's
// bytes on any host.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/little_endian.h"
#include "platform/text.h"

namespace owls {

// A length byte and room for Size - 1 characters. A length byte larger than
// the room is cut to the room: nothing beyond the slot is ever read.
template <int Size>
struct TextSlot {
  uint8_t Length;
  uint8_t Chars[Size - 1];

  static constexpr int kRoom = Size - 1 < Text::kMax ? Size - 1 : Text::kMax;
  Text Get() const { return Text(Chars, Length < kRoom ? Length : kRoom); }
  void Put(const Text& t) {
    int n = t.Length() < kRoom ? t.Length() : kRoom;
    Length = static_cast<uint8_t>(n);
    std::memcpy(Chars, t.Data(), n);
  }
};

#pragma pack(push, 1)

struct CallerRecord {
  uint8_t Node;
  TextSlot<31> UserName;
  TextSlot<40> Location;
  TextSlot<9> LogonTime;
  TextSlot<16> LogoffTime;   // next used field at 97
  TextSlot<41> ConnectRate;  // next used field at 138
  LeField<int32_t> CallCount;
  uint8_t Reserved142[5];
  uint8_t PagedSysop;
  uint8_t Reserved148[3];
  uint8_t ScannedFiles;
  uint8_t CarrierLost;
  uint8_t HackedPasswords;
  LeField<int16_t> Downloads;
  LeField<int16_t> Uploads;
  LeField<int32_t> DownloadBytes;
  LeField<int32_t> UploadBytes;
  uint8_t Reserved166[4];
};
static_assert(sizeof(CallerRecord) == 170);

struct NodeConfig {
  uint8_t Reserved0[174];
  TextSlot<549> DropFileDir;  // next used field at 723
  TextSlot<122> CaptureDir;   // next used field at 845
  uint8_t ComIrq;
  TextSlot<4> ComVector;
  TextSlot<7> ComBaseAddress;
  uint8_t ComPort;
  uint8_t Reserved858[688];
  uint8_t StatusForeground;
  uint8_t StatusBackground;
  uint8_t ChatRequestForeground;
  uint8_t Reserved1549[4];
  uint8_t LocalMonochrome;
  uint8_t Reserved1554[759];
  TextSlot<66> SysopMacros[20];
  uint8_t Reserved3633[6367];
};
static_assert(sizeof(NodeConfig) == 10000);

struct DropRecord {
  TextSlot<31> UserName;
  TextSlot<171> UserDetail;  // next used field at 202
  TextSlot<12> ConferenceAccess;
  uint8_t SecurityLevel;
  uint8_t Reserved215[12];
  LeField<int32_t> UploadCount;
  LeField<int32_t> DownloadCount;
  LeField<double> UploadAmount;
  LeField<double> DownloadAmount;
  uint8_t Reserved251[117];
  LeField<int32_t> TimeLeft;
  uint8_t Reserved372[365];
  uint8_t SysopChatted;
  uint8_t Reserved738[2];
  uint8_t CarrierLost;
  uint8_t Reserved741[13];
  uint8_t FlagS;
  uint8_t FlagC;
  uint8_t StatusLineOn;
  uint8_t CaptureOn;
  uint8_t FlagF;
  uint8_t Reserved759[1];
  uint8_t ChatRequested;
  TextSlot<4> Emulation;
  uint8_t LocalMode;
  uint8_t Reserved766[348];
  LeField<int32_t> BaudRate;
  uint8_t Reserved1118[335];
};
static_assert(sizeof(DropRecord) == 1453);

#pragma pack(pop)

// Flags: any value but 0 is on; the kit stores exactly 0 or 1.
inline bool FlagOn(uint8_t flag) { return flag != 0; }
inline void SetFlag(uint8_t& flag, bool on) { flag = on ? 1 : 0; }
inline void ToggleFlag(uint8_t& flag) { flag = flag != 0 ? 0 : 1; }

}  // namespace owls
