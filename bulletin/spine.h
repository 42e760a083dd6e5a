// The program's spine: the parameter check, the start-up order, the bulletin.
#pragma once

namespace owls {

// Clears the screen; ends the program with the usage banner when the node
// number or HowMany is missing.
void CheckParameters();

// Every subsystem, in order, up to a ready door session.
void StartUp();

// Header, the newest HowMany callers, footer, pause prompt.
void MainBlock();

}  // namespace owls
