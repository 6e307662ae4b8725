/*
 * Sets up the platform layer with the arguments, then runs everything.
 */
#include "app/program_run.h"
#include "support/platform.h"

int main(int argc, char** argv) {
  dv::StartPlatform(argc, argv);
  dv::ProgramRun();
}
