// A self-signed certificate for 127.0.0.1 and its key, made afresh for a
// test that serves TLS (OpenSSL), so that no key is kept in the tree.
#pragma once

#include <string>

namespace owls::testing {

// PEM files at the two paths; false when OpenSSL could not make them.
bool WriteTestCertificate(const std::string& cert_path, const std::string& key_path);

}  // namespace owls::testing
