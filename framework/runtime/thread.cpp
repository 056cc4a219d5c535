/*
 * Runs a callable on a new POSIX thread whose stack size the caller picks, which std::thread has
 * no way to set. Both public functions hand the callable through start_thread to run_body by heap
 * pointer, and differ in whether they join.
 */
#include "runtime/thread.h"

#include <pthread.h>

#include <memory>
#include <system_error>
#include <utility>

namespace fw::runtime {
namespace {

using Body = std::move_only_function<void()>;

void* run_body(void* arg) {
  // Destroys the body and its captures on the new thread, before a join can return.
  std::unique_ptr<Body> body(static_cast<Body*>(arg));
  (*body)();
  return nullptr;
}

// Starts the thread; a detached one is never joined. On failure the body is dropped unrun.
std::expected<pthread_t, std::string> start_thread(std::size_t stack_bytes, Body body,
                                                   bool detached) {
  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0) {
    return std::unexpected(std::system_category().message(rc));
  }
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  // Each step runs only while rc is 0, so the first error code is the one reported.
  if (rc == 0 && detached) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto owned = std::make_unique<Body>(std::move(body));
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, run_body, owned.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::system_category().message(rc));
  // The thread may already have deleted the body; release only forgets the pointer.
  owned.release();  // the thread owns it now
  return thread;
}

}  // namespace

std::expected<void, std::string> run_on_own_thread(std::size_t stack_bytes,
                                                   std::move_only_function<void()> body) {
  auto thread = start_thread(stack_bytes, std::move(body), /*detached=*/false);
  if (!thread) return std::unexpected(thread.error());
  pthread_join(*thread, nullptr);
  return {};
}

std::expected<void, std::string> spawn_detached(std::size_t stack_bytes,
                                                std::move_only_function<void()> body) {
  // The body can outlive this call, so it must not capture the caller's locals by reference.
  auto thread = start_thread(stack_bytes, std::move(body), /*detached=*/true);
  if (!thread) return std::unexpected(thread.error());
  return {};
}

}  // namespace fw::runtime
