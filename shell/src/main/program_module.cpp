#include "main/program_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tilvo {

namespace {

std::string os_reason(int error) { return std::generic_category().message(error); }

// The loader's message without the file name it starts with: the caller names the file.
std::string loader_reason(const std::string& path) {
  const char* message = ::dlerror();
  std::string reason = message != nullptr ? message : "unknown error";
  if (const std::string prefix = path + ": "; reason.starts_with(prefix))
    reason.erase(0, prefix.size());
  return reason;
}

// Where the loader's search cannot reach: the folder of the executable's real path, never a
// name that LD_LIBRARY_PATH or the working directory could answer.
std::expected<std::string, std::string> module_path(const ProgramModule& module) {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("/proc/self/exe: " + error.message());
  return (exe.parent_path() / TILVO_PROGRAM_MODULE_DIR / module.file).lexically_normal();
}

}  // namespace

std::expected<ProgramModuleMain, std::string> load_program_module(const ProgramModule& module) {
  const auto path = module_path(module);
  if (!path)
    return std::unexpected("unable to load " + std::string(module.file) + ": " + path.error());
  const auto failed = [&](const std::string& reason) {
    return std::unexpected("unable to load " + *path + ": " + reason);
  };
  // The loader tells an unreadable file from a missing one poorly; opening it first gives the
  // system's own reason.
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(os_reason(errno));
  ::close(fd);
  // Never unloaded: the process ends inside the module.
  void* handle = ::dlopen(path->c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return failed(loader_reason(*path));
  void* entry = ::dlsym(handle, module.symbol);
  if (entry == nullptr) return failed(loader_reason(*path));
  return reinterpret_cast<ProgramModuleMain>(entry);
}

}  // namespace tilvo
