// Decoding and appending a 64 MiB installer in 512 KiB chunks, as tilvo_update_chunk does,
// against coreutils `base64 -d` writing the same data to a file, measured in the same run.
// Prints both in MiB/s as one figure line (bench/figures.py).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "main/commands/update/update_download.h"
#include "process/process.h"
#include "reference_base64.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The total is a multiple of the chunk size, giving 128 full chunks, and of 8, which the filling
// loop needs because it writes eight bytes at a time.
constexpr std::size_t kTotal = 64u << 20;
constexpr std::size_t kChunk = 512u << 10;
constexpr int kRounds = 5;

// For example, 64 MiB in half a second gives 128.
double mib_per_s(std::size_t bytes, Clock::duration d) {
  return static_cast<double>(bytes) / (1 << 20) / std::chrono::duration<double>(d).count();
}

}  // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "update-bench-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so `tmpl` holds the real folder name
  // afterwards.
  if (!::mkdtemp(tmpl.data())) return 1;
  fs::path dir = tmpl;

  std::vector<std::uint8_t> raw(kTotal);
  // The fixed seed makes the data the same in each run.
  std::mt19937_64 rng(1);
  for (std::size_t i = 0; i < kTotal; i += 8) {
    std::uint64_t v = rng();
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&v), 8, raw.data() + i);
  }
  // Encoding is done before any clock starts, so only decoding and writing are measured.
  std::vector<std::string> chunks;
  for (std::size_t off = 0; off < kTotal; off += kChunk) {
    chunks.push_back(
        testing_support::encode_base64(raw.data() + off, std::min(kChunk, kTotal - off)));
  }
  {
    // The enclosing block closes the stream, which flushes the file before base64 reads it, and
    // frees the large text.
    std::ofstream whole(dir / "whole.b64", std::ios::binary);
    std::string all = testing_support::encode_base64(raw.data(), raw.size());
    whole.write(all.data(), static_cast<std::streamsize>(all.size()));
  }

  // The fastest of the five rounds counts on each side, which filters out interruptions; starting
  // at the maximum lets the first round replace it.
  Clock::duration best_ours = Clock::duration::max(), best_base = Clock::duration::max();
  for (int round = 0; round < kRounds; ++round) {
    tilvo::DownloadSlot slot;
    // The measured span includes begin_download as well as the appends.
    auto t0 = Clock::now();
    if (!tilvo::update::begin_download(slot, "bench.AppImage", kTotal, dir / "ours")) return 1;
    for (const auto& c : chunks) {
      if (!tilvo::update::append_chunk(slot, c)) return 1;
    }
    best_ours = std::min(best_ours, Clock::now() - t0);

    std::string script = "base64 -d < '" + (dir / "whole.b64").string() + "' > '" +
                         (dir / "base.bin").string() + "'";
    t0 = Clock::now();
    // This span includes starting the shell and base64, a small cost beside 64 MiB of work.
    auto rc = fw::process::run_wait({"sh", {"-c", script}});
    if (!rc || *rc != 0) return 1;
    best_base = std::min(best_base, Clock::now() - t0);
  }
  // Equal sizes show that both sides wrote the full amount, without which the speeds could not be
  // compared.
  if (fs::file_size(dir / "ours" / "tilvo-update" / "bench.AppImage") != kTotal ||
      fs::file_size(dir / "base.bin") != kTotal) {
    std::fprintf(stderr, "sizes differ\n");
    return 1;
  }
  double ours = mib_per_s(kTotal, best_ours), base = mib_per_s(kTotal, best_base);
  // One figure line (bench/figures.py): decode + append in 512 KiB chunks against the baseline.
  std::printf("figure\tupdate.chunk_path\tbase64 -d to a file\t%.3f\t%.3f\tMiB/s\n", base, ours);
  fs::remove_all(dir);
  return 0;
}
