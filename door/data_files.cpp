#include "door/data_files.h"

#include <cstring>

#include "door/session.h"
#include "platform/files.h"
#include "platform/program.h"

namespace owls {

static void Check(int error) {
  if (error != 0) RunError(error);
}

// Opened for reading and writing, one record read, closed at once.
static void ReadRecord(const Text& name, void* record, uint32_t size, ShareMode share) {
  RecordFile f;
  Check(FileReset(f, name, size, share));
  int error = FileRead(f, record, 1);
  if (error != 0) {
    // The result of this close is dropped, so the read error is the one reported.
    FileClose(f);
    RunError(error);
  }
  Check(FileClose(f));
}

void ReadNodeConfig(const Text& name) {
  std::memset(&Session.Config, 0, sizeof Session.Config);
  ReadRecord(name, &Session.Config, sizeof Session.Config, ShareMode::kDenyNone);
}

void ReadDropFile(const Text& name) {
  ReadRecord(name, &Session.Drop, sizeof Session.Drop, ShareMode::kDefault);
}

void WriteDropFile(const Text& name) {
  Check(FileReplace(name, &Session.Drop, sizeof Session.Drop));
}

}  // namespace owls
