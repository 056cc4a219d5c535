// The program's entry. It answers the two sign-in options without loading anything of the GUI,
// and otherwise loads the window program and runs it.
#pragma once

namespace tilvo {

// Runs the program; answers the event loop's exit code (the sign-in options end the process).
int shell_main(int argc, char** argv);

}  // namespace tilvo
