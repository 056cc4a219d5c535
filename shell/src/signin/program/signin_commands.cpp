// The five sign-in page commands. tilvo_signin_state runs on the main thread; the other four are
// moved to a worker of the runtime by the command handler and wait there for a blocking job.
#include <exception>
#include <functional>
#include <future>

#include "build_settings.h"
#include "main/panel/own_page.h"
#include "runtime/runtime.h"
#include "shared-signin/src/signed_out_marker.h"
#include "shared-signin/src/signin_dir.h"
#include "signin/program/signin_hooks.h"
#include "signin/program/signin_jobs.h"

namespace tilvo::signin {

namespace {
constexpr char kNotOwnPage[] = "no";
constexpr char kNoResult[] = "worker";

using JobResult = std::expected<bool, std::string>;

// Runs `job` on the blocking pool and waits; a job that ends without a result gives "worker".
JobResult run_job(std::function<JobResult()> job) {
  try {
    return fw::runtime::spawn_blocking<JobResult>(std::move(job)).get();
  } catch (...) {
    return std::unexpected(std::string(kNoResult));
  }
}

void answer(fw::Invoke& call, const JobResult& result) {
  if (result) {
    call.responder.resolve(*result);
  } else {
    call.responder.reject(result.error());
  }
}

// Runs the forget job unless the shared sign-in is off (then false, without a job).
JobResult forget_everywhere(const SigninDir& dir) {
  if (!shared_signin_enabled()) return false;
  return run_job([dir] { return forget_blocking(dir); });
}

// mint and share: the argument first, then the own-page check, then the switch.
void run_record_job(fw::Invoke& call, std::string_view key,
                    JobResult (*job)(SigninDir, std::string)) {
  auto text = call.args().required_string(key);
  if (!text) return call.responder.reject(text.error());
  if (!is_own_page(call)) return call.responder.reject(kNotOwnPage);
  if (!shared_signin_enabled()) return call.responder.resolve(false);
  SigninDir dir = signin_dir();
  answer(call, run_job([dir, job, value = std::move(*text)] { return job(dir, value); }));
}
}  // namespace

void tilvo_signin_state(fw::Invoke& call) {
  if (!is_own_page(call)) return call.responder.reject(kNotOwnPage);
  bool signed_in = false;
  if (shared_signin_enabled()) {
    // Only the store is asked: no HTTP client or sign-in directory on the main thread.
    auto record = load_shared_record(credential_ids(shell_signin_settings()));
    signed_in = record && record->has_value();
  }
  call.responder.resolve(fw::Json{{"signed_in", signed_in}});
}

void tilvo_signin_mint(fw::Invoke& call) { run_record_job(call, "access", mint_blocking); }

void tilvo_signin_share(fw::Invoke& call) { run_record_job(call, "ticket", adopt_blocking); }

void tilvo_signin_forget(fw::Invoke& call) { answer(call, forget_everywhere(signin_dir())); }

void tilvo_signin_forget_here(fw::Invoke& call) {
  if (!is_own_page(call)) return call.responder.reject(kNotOwnPage);
  const SigninDir dir = signin_dir();
  JobResult result = forget_everywhere(dir);
  if (!result) return call.responder.reject(result.error());
  last_seen_signed_out_at.exchange(read_signed_out_at(dir));
  log_line("forget: this app clears its cookies now");
  // Clearing and navigating are best effort: the forget has happened either way.
  (void)call.window.clear_all_browsing_data();
  if (auto panel = fw::url::Url::parse(tilvo::build::kPanelAddress)) {
    (void)call.window.navigate(*panel);
  }
  call.responder.resolve(*result);
}

}  // namespace tilvo::signin
