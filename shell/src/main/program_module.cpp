#include "main/program_module.h"

#include <dlfcn.h>

namespace tilvo {

namespace {
std::string loader_message() {
  const char* message = ::dlerror();
  return message != nullptr ? message : "unknown error";
}
}  // namespace

std::expected<ProgramModuleMain, std::string> load_program_module(const ProgramModule& module) {
  // Never unloaded: the process ends inside the module.
  void* handle = ::dlopen(module.file, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(loader_message());
  void* entry = ::dlsym(handle, module.symbol);
  if (entry == nullptr) return std::unexpected(loader_message());
  return reinterpret_cast<ProgramModuleMain>(entry);
}

}  // namespace tilvo
