// The sysop status line: two rows at the top of the colour text screen,
// written straight into screen memory and never sent to the caller.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace owls {

enum StatusRequest : uint8_t {
  StatusFull = 1,
  StatusNames = 2,
  StatusTime = 3,
  StatusClear = 4,
  StatusFlags = 5,
  StatusHide = 6,
};

// Draws the part of the rows that the request names; other values draw
// nothing. Callers test StatusLineOn themselves.
void DrawStatus(uint8_t request);

// The text at a 1-based column and row in background * 16 + foreground.
void PutStatusText(uint8_t column, uint8_t row, const Text& text, uint8_t foreground,
                   uint8_t background);

// Exactly width characters (widths above 50 count as 50).
Text JustifyLeft(const Text& text, uint8_t width);
Text JustifyRight(const Text& text, uint8_t width);

}  // namespace owls
