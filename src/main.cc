/*
 * Hands the process's arguments to RunMain and returns its exit status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return orvelle::RunMain(argc, argv); }
