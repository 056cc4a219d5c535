/*
 * Picks what this run of the program does from its arguments before loading any module. Both the
 * sign-out option and the window program go through run_program_module, which ends the program
 * with the loader's own message when a module cannot be loaded.
 */
#include "main/shell_main.h"

#include <string>
#include <vector>

#include "main/cli_options.h"
#include "main/program_module.h"
#include "runtime/fatal.h"
#include "signin/options/signin_options.h"

namespace tilvo {
namespace {

int run_program_module(const ProgramModule& module, int argc, char** argv) {
  auto entry = load_program_module(module);
  if (!entry) fw::fatal(entry.error());
  return (*entry)(argc, argv);
}

}  // namespace

int shell_main(int argc, char** argv) {
  // The sign-in options answer before anything else exists.
  switch (scan_cli_options(std::vector<std::string>(argv, argv + argc))) {
    case CliOption::SigninState:
      signin::run_signin_state_option();
    case CliOption::Signout:
      return run_program_module(kSignoutOptionModule, argc, argv);
    case CliOption::None:
      break;
  }
  return run_program_module(kWindowProgramModule, argc, argv);
}

}  // namespace tilvo
