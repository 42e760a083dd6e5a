// The text console (pc/console.cpp): a window on the screen, a cursor
// relative to it, the current attribute, and the keyboard. Coordinates are
// 1-based.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace owls {

// Screen coordinates; a window that does not fit the screen is ignored.
// The cursor goes to the window's top left corner.
void Window(int x1, int y1, int x2, int y2);
void ClrScr();              // clears the window in the current attribute, cursor home
void ClrEol();              // clears from the cursor to the end of its window row
void GotoXY(int x, int y);  // window-relative; outside the window: no move
int WhereX();
int WhereY();
int ScreenColumns();
int ScreenHeight();  // rows of the screen (25, 43 or 50)

// BEL, BS (left, no erase), LF and CR act as controls; the window wraps at
// its right edge and scrolls at its bottom.
void WriteChar(uint8_t c);
void Write(const Text& t);
void WriteLn(const Text& t = Text());

uint8_t TextAttr();
void SetTextAttr(uint8_t attr);
void TextColor(uint8_t foreground);       // 0-15, clears blink
void TextBackground(uint8_t background);  // 0-7
void HighVideo();                         // sets the intensity bit
void LowVideo();                          // clears it

bool KeyPressed();
// Waits for a key; an extended key reads as 0, then its scan code.
uint8_t ReadKey();

}  // namespace owls
