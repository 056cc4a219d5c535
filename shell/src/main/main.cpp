/*
 * Passes the process arguments to shell_main and returns its result as the exit status.
 */
#include "main/shell_main.h"

int main(int argc, char** argv) { return tilvo::shell_main(argc, argv); }
