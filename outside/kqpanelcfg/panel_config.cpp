// The maker's button-configuration program stand-in: it records how it was
// started.
#include "standin/recording_program.h"

int main() { return standin::RecordStart("kqpanelcfg"); }
