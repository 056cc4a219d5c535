// The program's loadable parts. The executable holds only the option scan and the state
// option; the sign-out option (which needs the HTTP client) and the window program (GTK and
// WebKit) are modules of their own, loaded when the command line asks for them.
#pragma once

#include <expected>
#include <string>

namespace tilvo {

// A module's entry, called with the process's arguments; answers the exit code.
using ProgramModuleMain = int (*)(int argc, char** argv);

struct ProgramModule {
  const char* file;    // its file name in the program's own library folder
  const char* symbol;  // the module's one exported function
};

inline constexpr ProgramModule kWindowProgramModule{TILVO_WINDOW_PROGRAM_MODULE,
                                                    "tilvo_window_program_main"};
inline constexpr ProgramModule kSignoutOptionModule{TILVO_SIGNOUT_OPTION_MODULE,
                                                    "tilvo_signout_option_main"};

// Loads `module` by its full path in the program's own library folder (TILVO_PROGRAM_MODULE_DIR
// from the folder of the running executable's real path) and answers its entry; the error is
// "unable to load PATH: REASON" with the system's reason.
std::expected<ProgramModuleMain, std::string> load_program_module(const ProgramModule& module);

}  // namespace tilvo
