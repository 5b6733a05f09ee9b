// The tool's entry point on POSIX systems: the arguments are the system's
// bytes and are taken as they come.
#include "commands/commands.h"

int main(int argc, char** argv) { return ashgrade::RunTool(argc, argv); }
