// OWLS <Node> <HowMany>: the newest callers of the board, newest first.
#include "bulletin/spine.h"
#include "platform/program.h"
#include "platform/start.h"

int main(int argc, char** argv) {
  owls::StartPlatform(argc, argv);
  owls::StartUp();
  owls::MainBlock();
  owls::Halt(0);
}
