#include "door/session.h"

namespace owls {

SessionState Session;

}  // namespace owls
