/*
 * Keeps the latest file failure and the names behind each open handle in one shared record, and
 * turns them into text for the log. Handles are registered on open, so a failure known only by
 * handle can be traced to a name. Each new failure replaces the one before.
 */
#include "platform/host/file_failure.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "platform/host/cp437.h"

namespace owls::host {
namespace {

struct FileNames {
  Text name;
  std::string path;
};

struct FileFailures {
  std::map<int, FileNames> open;  // by handle
  int code = 0;                   // the last failure
  FileNames names;
  std::string why;
};
FileFailures failures;

}  // namespace

void NoteOpenFile(int handle, const Text& name, const std::string& path) {
  failures.open[handle] = {name, path};
}

void ForgetOpenFile(int handle) { failures.open.erase(handle); }

int FileFailed(int code, const Text& name, const std::string& path, const std::string& why) {
  failures.code = code;
  failures.names = {name, path};
  failures.why = why;
  return code;
}

int HandleFailed(int code, int handle, const std::string& why) {
  // An unregistered handle still records its failure, with an empty name, so FileFailureFor gives
  // nothing rather than an older file's name.
  const auto found = failures.open.find(handle);
  return FileFailed(code, found != failures.open.end() ? found->second.name : Text(),
                    found != failures.open.end() ? found->second.path : "", why);
}

std::string FileFailureFor(int code) {
  if (code != failures.code || failures.names.name.Empty()) return "";
  return ": " + DosNameForLog(failures.names.name, failures.names.path) + ": " + failures.why;
}

std::string DosNameForLog(const Text& name, const std::string& path) {
  if (path.empty()) return Cp437ToUtf8(name.View());
  // A name relative to the node's directory, as the log's reader has none.
  std::error_code error;
  // On error the path is logged as given; normalising is purely textual, so "/a/../b" becomes "/b"
  // without following links.
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return Cp437ToUtf8(name.View()) + " (" + (error ? path : absolute.lexically_normal().string()) +
         ")";
}

}  // namespace owls::host
