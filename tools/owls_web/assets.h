// The pages' own script and style, served by owls-web itself: nothing is
// fetched from anywhere else at run time.
#pragma once

namespace owls::web {

extern const char kScript[];  // /owls.js
extern const char kStyle[];   // /owls.css

}  // namespace owls::web
