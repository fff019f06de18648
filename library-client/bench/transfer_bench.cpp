// The check of a downloaded guide file against its etag: one SHA-256 over
// the whole body. A 64 MiB guide file must pass it in under 80 ms on one core.

#include <benchmark/benchmark.h>

#include <openssl/sha.h>

#include <string>

#include "libclient/codes.hpp"
#include "libclient/transfer.hpp"

namespace {

void CheckDownloadedBody(benchmark::State& state) {
  std::string body(64u << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
  libclient::Bytes32 digest{};
  SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest.data());
  const std::string etag = libclient::fingerprint_hex(digest);
  for (auto _ : state) {
    bool matches = libclient::body_matches_etag(body, etag);
    if (!matches) state.SkipWithError("the digest differs");
    benchmark::DoNotOptimize(matches);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(CheckDownloadedBody)->Unit(benchmark::kMillisecond);

}  // namespace
