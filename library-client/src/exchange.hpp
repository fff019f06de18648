#pragma once

// One exchange over libcurl: an easy handle on a multi handle of its own,
// driven by curl_multi_poll on the calling thread, with the deadlines, the
// stall guard, the continue gate and the cancellation checked in the same
// loop.

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libclient/transport.hpp"
#include "libclient/watch.hpp"
#include "x509.hpp"

namespace libclient {

class Exchange {
 public:
  using Clock = std::chrono::steady_clock;

  Exchange(const LibraryClient& client, RequestBody body, std::shared_ptr<Cancel> cancel);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // A request: runs until the final head. Connect only: until the handshake is done.
  std::optional<ClientError> run_request(Method method, const std::string& path, const std::vector<std::string>& lines);
  std::optional<ClientError> run_handshake();
  // After the head: the body, under `limit`.
  ClientResult<std::string> read_body(std::uint64_t limit);
  // Sends close_notify and shuts the sending side; the outcome is ignored.
  void close_politely();
  void wake();

  std::uint16_t status = 0;
  std::vector<Header> headers;
  std::string summary;  // "GET /v1/guides"

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_write(char* data, size_t size, size_t count, void* self);
  static size_t on_read(char* data, size_t size, size_t count, void* self);
  static CURLcode on_ssl_context(CURL* easy, void* context, void* self);

  bool prepare(const std::string& path);
  std::optional<ClientError> drive(const std::function<bool()>& enough);
  ClientError failure() const;
  void apply_pause();

  ServerAddress address_;
  std::chrono::milliseconds connect_timeout_;
  std::chrono::milliseconds idle_timeout_;
  std::chrono::milliseconds answer_timeout_;
  std::chrono::milliseconds request_deadline_;
  TlsSettings tls_;
  std::vector<std::string> resolve_;
  RequestBody body_;
  std::shared_ptr<Cancel> cancel_;

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  curl_slist* resolve_list_ = nullptr;
  HandshakeRecord record_;
  bool added_ = false;

  std::string_view pending_;  // what is left of the body's current frame
  bool send_paused_ = false;
  bool recv_paused_ = false;
  std::error_code body_error_;

  std::uint16_t interim_status_ = 0;
  std::vector<Header> interim_headers_;
  bool head_done_ = false;
  bool wrong_version_ = false;

  bool reading_ = false;
  std::uint64_t limit_ = 0;
  std::string body_bytes_;
  bool too_large_ = false;

  std::uint64_t sent_ = 0;
  std::uint64_t received_ = 0;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  Clock::time_point start_;
  std::optional<WatchedStream> guard_;
  // Time spent waiting for the answer after the body was handed over, which
  // the overall deadline leaves to the answer allowance.
  Clock::duration answer_wait_{};
  std::optional<Clock::time_point> waiting_since_;
  Clock::time_point overall_deadline(Clock::time_point now);
};

}  // namespace libclient
