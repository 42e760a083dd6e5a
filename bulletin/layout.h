// The bulletin's layout: header, one line per caller, footer.
#pragma once

#include <cstdint>

namespace owls {

void ShowHeader();
// The line of the k-th newest caller; false, writing nothing, when the file
// holds no such record.
bool ShowCaller(int16_t k);
void ShowFooter();

}  // namespace owls
