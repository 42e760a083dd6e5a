/*
 * Describes three record structs as tables of field name, offset, size and kind, so that other
 * code can walk a record's bytes without naming its members. The macros take each offset and size
 * from the struct itself, which keeps the numbers in step with it; only the order and the kinds
 * are written by hand. Each table is a function-local static, built on the first call and handed
 * out by reference, and LayoutByKind picks one of them by its kind string.
 */
#include "tools/owls_board/layouts.h"

#include <cstddef>
#include <type_traits>

#include "door/records.h"

namespace owls::board {

namespace {

// Left without a definition, so an array whose elements are not TextSlot fails to compile in
// OWLS_MACROS instead of getting a wrong slot size.
template <typename T>
struct SlotSize;
template <int N>
struct SlotSize<TextSlot<N>> {
  // This is the template argument, not sizeof, so it is the step from one slot to the next only as
  // long as a TextSlot<N> takes exactly N bytes.
  static constexpr size_t value = N;
};

}  // namespace

// The member's own identifier becomes the field's name, so renaming a member in the struct also
// renames it in whatever is keyed by these names. The slot member keeps its default of 0.
#define OWLS_FIELD(R, name, kind) \
  Field { #name, offsetof(R, name), sizeof(R::name), FieldKind::kind }
// sizeof covers the whole array, while remove_extent_t strips the array bound to reach the element
// type that SlotSize takes N from. Ten elements of TextSlot<80>, at 80 bytes each, would give size
// 800 and slot 80.
#define OWLS_MACROS(R, name)                                          \
  Field {                                                             \
#name, offsetof(R, name), sizeof(R::name), FieldKind::kTextArray, \
        SlotSize < std::remove_extent_t < decltype(R::name)>> ::value \
  }

const Layout& ConfigLayout() {
  using R = NodeConfig;
  // The reserved ranges are listed like the other members, because a byte without an entry would
  // be lost to code that goes by the table. The macros do not notice a missing entry, so a member
  // added to the struct has to be added here by hand.
  static const Layout layout{"config",
                             sizeof(R),
                             {
                                 OWLS_FIELD(R, Reserved0, kReserved),
                                 OWLS_FIELD(R, DropFileDir, kText),
                                 OWLS_FIELD(R, CaptureDir, kText),
                                 OWLS_FIELD(R, ComIrq, kByte),
                                 OWLS_FIELD(R, ComVector, kText),
                                 OWLS_FIELD(R, ComBaseAddress, kText),
                                 OWLS_FIELD(R, ComPort, kByte),
                                 OWLS_FIELD(R, Reserved858, kReserved),
                                 OWLS_FIELD(R, StatusForeground, kByte),
                                 OWLS_FIELD(R, StatusBackground, kByte),
                                 OWLS_FIELD(R, ChatRequestForeground, kByte),
                                 OWLS_FIELD(R, Reserved1549, kReserved),
                                 OWLS_FIELD(R, LocalMonochrome, kByte),
                                 OWLS_FIELD(R, Reserved1554, kReserved),
                                 OWLS_MACROS(R, SysopMacros),
                                 OWLS_FIELD(R, Reserved3633, kReserved),
                             }};
  return layout;
}

const Layout& DropLayout() {
  using R = DropRecord;
  // The kind is not checked against the member's type: kInt32 on a two-byte member would still
  // compile, with size 2. Change both together.
  static const Layout layout{"drop",
                             sizeof(R),
                             {
                                 OWLS_FIELD(R, UserName, kText),
                                 OWLS_FIELD(R, UserDetail, kText),
                                 OWLS_FIELD(R, ConferenceAccess, kText),
                                 OWLS_FIELD(R, SecurityLevel, kByte),
                                 OWLS_FIELD(R, Reserved215, kReserved),
                                 OWLS_FIELD(R, UploadCount, kInt32),
                                 OWLS_FIELD(R, DownloadCount, kInt32),
                                 OWLS_FIELD(R, UploadAmount, kDouble),
                                 OWLS_FIELD(R, DownloadAmount, kDouble),
                                 OWLS_FIELD(R, Reserved251, kReserved),
                                 OWLS_FIELD(R, TimeLeft, kInt32),
                                 OWLS_FIELD(R, Reserved372, kReserved),
                                 OWLS_FIELD(R, SysopChatted, kByte),
                                 OWLS_FIELD(R, Reserved738, kReserved),
                                 OWLS_FIELD(R, CarrierLost, kByte),
                                 OWLS_FIELD(R, Reserved741, kReserved),
                                 OWLS_FIELD(R, FlagS, kByte),
                                 OWLS_FIELD(R, FlagC, kByte),
                                 OWLS_FIELD(R, StatusLineOn, kByte),
                                 OWLS_FIELD(R, CaptureOn, kByte),
                                 OWLS_FIELD(R, FlagF, kByte),
                                 OWLS_FIELD(R, Reserved759, kReserved),
                                 OWLS_FIELD(R, ChatRequested, kByte),
                                 OWLS_FIELD(R, Emulation, kText),
                                 OWLS_FIELD(R, LocalMode, kByte),
                                 OWLS_FIELD(R, Reserved766, kReserved),
                                 OWLS_FIELD(R, BaudRate, kInt32),
                                 OWLS_FIELD(R, Reserved1118, kReserved),
                             }};
  return layout;
}

const Layout& CallerLayout() {
  using R = CallerRecord;
  // The size is that of one record, although a callers file holds many of them one after another.
  static const Layout layout{"callers",
                             sizeof(R),
                             {
                                 OWLS_FIELD(R, Node, kByte),
                                 OWLS_FIELD(R, UserName, kText),
                                 OWLS_FIELD(R, Location, kText),
                                 OWLS_FIELD(R, LogonTime, kText),
                                 OWLS_FIELD(R, LogoffTime, kText),
                                 OWLS_FIELD(R, ConnectRate, kText),
                                 OWLS_FIELD(R, CallCount, kInt32),
                                 OWLS_FIELD(R, Reserved142, kReserved),
                                 OWLS_FIELD(R, PagedSysop, kByte),
                                 OWLS_FIELD(R, Reserved148, kReserved),
                                 OWLS_FIELD(R, ScannedFiles, kByte),
                                 OWLS_FIELD(R, CarrierLost, kByte),
                                 OWLS_FIELD(R, HackedPasswords, kByte),
                                 OWLS_FIELD(R, Downloads, kInt16),
                                 OWLS_FIELD(R, Uploads, kInt16),
                                 OWLS_FIELD(R, DownloadBytes, kInt32),
                                 OWLS_FIELD(R, UploadBytes, kInt32),
                                 OWLS_FIELD(R, Reserved166, kReserved),
                             }};
  return layout;
}

#undef OWLS_FIELD
#undef OWLS_MACROS

const Layout* LayoutByKind(std::string_view kind) {
  // The list holds pointers to the statics, which live until the program ends, so the result stays
  // valid after the loop. A new layout is found by name only once it is added here.
  for (const Layout* l : {&ConfigLayout(), &DropLayout(), &CallerLayout()}) {
    // Compares the characters, not the pointers, and minds the case: "Config" finds nothing.
    if (kind == l->kind) return l;
  }
  return nullptr;
}

}  // namespace owls::board
