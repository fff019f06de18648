#include "libclient/transport.hpp"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <mutex>

#include "exchange.hpp"
#include "libclient/values.hpp"
#include "libclient/wire.hpp"

namespace libclient {

namespace {

using Clock = std::chrono::steady_clock;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Origin form without spaces or control bytes.
bool is_request_target(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  return std::all_of(path.begin(), path.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_header(const Header& header) {
  return !header.name.empty() && std::all_of(header.name.begin(), header.name.end(), is_token_char) &&
         is_sendable_header_value(header.value);
}

std::string first_two_segments(const std::string& path) {
  const auto second = path.find('/', 1);
  if (second == std::string::npos) return path;
  return path.substr(0, path.find('/', second + 1));
}

const char* method_text(Method method) {
  switch (method) {
    case Method::get: return "GET";
    case Method::post: return "POST";
    case Method::put: return "PUT";
    case Method::del: return "DELETE";
  }
  return "GET";
}

}  // namespace

bool is_sendable_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 32 && b != 127);
  });
}

// ------------------------------------------------------------ cancel

void Cancel::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (exchange_) exchange_->wake();
}

bool Cancel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void Cancel::attach(Exchange* exchange) {
  std::lock_guard lock(mutex_);
  exchange_ = exchange;
}

void Cancel::detach(Exchange* exchange) {
  std::lock_guard lock(mutex_);
  if (exchange_ == exchange) exchange_ = nullptr;
}

// ------------------------------------------------------------ exchange

Exchange::Exchange(const LibraryClient& client, RequestBody body, std::shared_ptr<Cancel> cancel)
    : address_(client.address),
      connect_timeout_(client.connect_timeout),
      idle_timeout_(client.transfer_idle_timeout),
      answer_timeout_(client.answer_timeout),
      request_deadline_(client.request_deadline),
      tls_(client.tls),
      resolve_(client.resolve),
      body_(std::move(body)),
      cancel_(std::move(cancel)) {
  init_curl_once();
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  record_.verifier = tls_ ? tls_->verifier.get() : nullptr;
  record_.host = server_name_of_address(address_);
  if (cancel_) cancel_->attach(this);
}

Exchange::~Exchange() {
  if (cancel_) cancel_->detach(this);
  if (added_) curl_multi_remove_handle(multi_, easy_);
  curl_easy_cleanup(easy_);
  curl_multi_cleanup(multi_);
  curl_slist_free_all(header_list_);
  curl_slist_free_all(resolve_list_);
}

void Exchange::wake() { curl_multi_wakeup(multi_); }

bool Exchange::prepare(const std::string& path) {
  if (!multi_ || !easy_) return false;
  std::string url = "https://" + format_server_address(address_) + path;
  for (const auto& entry : resolve_) resolve_list_ = curl_slist_append(resolve_list_, entry.c_str());
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_VERBOSE, 0L);
  // Straight to the server, whatever the environment names as a proxy.
  curl_easy_setopt(easy_, CURLOPT_PROXY, "");
  curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // A fresh connection every time, and no session kept for a later one.
  curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(easy_, CURLOPT_TCP_NODELAY, 1L);
  // Our verifier decides in the handshake (on_ssl_context); curl's own
  // checks would only stand in its way.
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(easy_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_3) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
  curl_easy_setopt(easy_, CURLOPT_TLS13_CIPHERS, detail::kTls13Suites);
  curl_easy_setopt(easy_, CURLOPT_SSL_EC_CURVES, detail::kGroups);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &Exchange::on_ssl_context);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, this);
  // The deadlines are the loop's; this is only a backstop.
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, 2 * static_cast<long>(connect_timeout_.count()));
  if (resolve_list_) curl_easy_setopt(easy_, CURLOPT_RESOLVE, resolve_list_);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Exchange::on_write);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 256L * 1024);
  return true;
}

std::optional<ClientError> Exchange::run_request(Method method, const std::string& path,
                                                 const std::vector<std::string>& lines) {
  if (!prepare(path)) return client_error(ClientErrorKind::Unreachable);
  summary = std::string(method_text(method)) + " " + first_two_segments(path);
  for (const auto& line : lines) header_list_ = curl_slist_append(header_list_, line.c_str());
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
  curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method_text(method));
  if (method == Method::get || method == Method::del) {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else {
    // An upload in curl's terms, so that it adds no Content-Type of its own.
    curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body_size_hint(body_)));
    curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &Exchange::on_read);
    curl_easy_setopt(easy_, CURLOPT_READDATA, this);
    curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kLargestBodyFrame));
    curl_easy_setopt(easy_, CURLOPT_EXPECT_100_TIMEOUT_MS, static_cast<long>(kContinueWait.count()));
  }
  if (body_.gate) body_.gate->set_waker([this] { wake(); });
  start_ = Clock::now();
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return client_error(ClientErrorKind::Unreachable);
  added_ = true;
  return drive([this] { return head_done_; });
}

std::optional<ClientError> Exchange::run_handshake() {
  if (!prepare("/")) return client_error(ClientErrorKind::Unreachable);
  curl_easy_setopt(easy_, CURLOPT_CONNECT_ONLY, 1L);
  start_ = Clock::now();
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return client_error(ClientErrorKind::Unreachable);
  added_ = true;
  auto error = drive([this] { return done_; });
  if (error) return error;
  if (result_ != CURLE_OK) return failure();
  return std::nullopt;
}

void Exchange::close_politely() {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info && info->internals &&
      info->backend == CURLSSLBACKEND_OPENSSL) {
    SSL_shutdown(static_cast<SSL*>(info->internals));
  }
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD) {
    ::shutdown(socket, SHUT_WR);
  }
}

void Exchange::apply_pause() {
  curl_easy_pause(easy_, (recv_paused_ ? CURLPAUSE_RECV : 0) | (send_paused_ ? CURLPAUSE_SEND : 0));
}

ClientError Exchange::failure() const {
  if (is_certificate_rejection(record_)) return client_error(ClientErrorKind::NotTheServer);
  if (too_large_) return client_error(ClientErrorKind::TooLarge);
  if (body_error_) return client_error_from_io(body_error_);
  return client_error(ClientErrorKind::Unreachable);
}

Exchange::Clock::time_point Exchange::overall_deadline(Clock::time_point now) {
  const bool waiting = guard_ && guard_->phase() == 1;
  if (waiting && !waiting_since_) waiting_since_ = now;
  if (!waiting && waiting_since_) {
    answer_wait_ += now - *waiting_since_;
    waiting_since_.reset();
  }
  const auto waited = answer_wait_ + (waiting_since_ ? now - *waiting_since_ : Clock::duration{});
  const auto earned = std::chrono::milliseconds((sent_ + received_) * 1000 / kBytesPerExtraSecond);
  return start_ + request_deadline_ + waited + earned;
}

std::optional<ClientError> Exchange::drive(const std::function<bool()>& enough) {
  const auto unreachable = client_error(ClientErrorKind::Unreachable);
  for (;;) {
    if (cancel_ && cancel_->cancelled()) return unreachable;
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = message->data.result;
      }
    }
    if (enough()) return std::nullopt;
    if (done_) return failure();

    const auto now = Clock::now();
    curl_off_t connected_us = 0;
    curl_off_t secured_us = 0;
    curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connected_us);
    curl_easy_getinfo(easy_, CURLINFO_APPCONNECT_TIME_T, &secured_us);
    Clock::time_point deadline;
    if (connected_us == 0) {
      // Resolution with the TCP connect.
      deadline = start_ + connect_timeout_;
      if (now >= deadline) return unreachable;
    } else if (secured_us == 0) {
      // The handshake, from the moment TCP is up.
      deadline = start_ + std::chrono::microseconds(connected_us) + connect_timeout_;
      if (now >= deadline) return unreachable;
    } else {
      if (!guard_) {
        guard_.emplace(idle_timeout_, answer_timeout_, body_.ended, now);
        // curl writes the head now; its 2 s wait for a 100 and the gate's start together.
        if (body_.gate) body_.gate->asked(now);
      }
      if (guard_->stalled(sent_, received_, now)) return unreachable;
      deadline = guard_->deadline();
    }
    const auto overall = overall_deadline(now);
    if (now >= overall) return unreachable;
    deadline = std::min(deadline, overall);
    if (send_paused_) {
      if (!body_.gate || body_.gate->passable(now)) {
        send_paused_ = false;
        apply_pause();
        continue;
      }
      if (auto gives_way = body_.gate->gives_way_at()) deadline = std::min(deadline, *gives_way);
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::clamp<long long>(wait, 1, 1000)), nullptr);
  }
}

CURLcode Exchange::on_ssl_context(CURL*, void* context, void* self) {
  auto* exchange = static_cast<Exchange*>(self);
  return detail::apply_tls_settings(static_cast<SSL_CTX*>(context), &exchange->record_) ? CURLE_OK
                                                                                         : CURLE_SSL_CIPHER;
}

size_t Exchange::on_header(char* data, size_t size, size_t count, void* self) {
  auto* exchange = static_cast<Exchange*>(self);
  const size_t length = size * count;
  exchange->received_ += length;
  if (exchange->head_done_) return length;  // trailers
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    if (!line.starts_with("HTTP/1.1 ") || line.size() < 12) {
      exchange->wrong_version_ = true;
      return 0;
    }
    unsigned status = 0;
    auto [end, error] = std::from_chars(line.data() + 9, line.data() + 12, status);
    if (error != std::errc() || end != line.data() + 12 || status < 100 || status > 999) {
      exchange->wrong_version_ = true;
      return 0;
    }
    exchange->interim_status_ = static_cast<std::uint16_t>(status);
    exchange->interim_headers_.clear();
    return length;
  }
  if (line == "\r\n" || line == "\n") {
    if (exchange->interim_status_ >= 100 && exchange->interim_status_ < 200) {
      if (exchange->interim_status_ == 100 && exchange->body_.gate) open_continue_gate(*exchange->body_.gate);
      exchange->interim_headers_.clear();
    } else {
      exchange->status = exchange->interim_status_;
      exchange->headers = std::move(exchange->interim_headers_);
      exchange->head_done_ = true;
    }
    return length;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  exchange->interim_headers_.push_back(
      Header{std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
  return length;
}

size_t Exchange::on_write(char* data, size_t size, size_t count, void* self) {
  auto* exchange = static_cast<Exchange*>(self);
  const size_t length = size * count;
  // Nothing is taken before the caller says how much it will read.
  if (!exchange->reading_) {
    exchange->recv_paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  exchange->received_ += length;
  if (exchange->body_bytes_.size() + length > exchange->limit_) {
    exchange->too_large_ = true;
    return 0;
  }
  exchange->body_bytes_.append(data, length);
  return length;
}

size_t Exchange::on_read(char* data, size_t size, size_t count, void* self) {
  auto* exchange = static_cast<Exchange*>(self);
  const size_t room = size * count;
  if (exchange->pending_.empty()) {
    BodyFrame frame = poll_body_frame(exchange->body_, Clock::now());
    switch (frame.state) {
      case BodyFrame::State::pending:
        exchange->send_paused_ = true;
        return CURL_READFUNC_PAUSE;
      case BodyFrame::State::failed:
        exchange->body_error_ = frame.error;
        return CURL_READFUNC_ABORT;
      case BodyFrame::State::end:
        return 0;
      case BodyFrame::State::data:
        exchange->pending_ = frame.data;
        break;
    }
  }
  size_t n = std::min(room, exchange->pending_.size());
  std::copy_n(exchange->pending_.data(), n, data);
  exchange->pending_.remove_prefix(n);
  exchange->sent_ += n;
  return n;
}

ClientResult<std::string> Exchange::read_body(std::uint64_t limit) {
  reading_ = true;
  limit_ = limit;
  if (recv_paused_) {
    recv_paused_ = false;
    apply_pause();
  }
  if (!done_) {
    if (auto error = drive([this] { return done_; })) return *error;
  }
  if (result_ != CURLE_OK || too_large_) return failure();
  return std::move(body_bytes_);
}

// ------------------------------------------------------------ response

Response::Response(std::unique_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

std::uint16_t Response::status() const { return exchange_ ? exchange_->status : 0; }

const std::vector<Header>& Response::headers() const {
  static const std::vector<Header> none;
  return exchange_ ? exchange_->headers : none;
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers()) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::string Response::request_summary() const { return exchange_ ? exchange_->summary : std::string(); }

std::size_t Response::header_count(std::string_view name) const {
  const auto& all = headers();
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Header& h) { return iequals(h.name, name); }));
}

// ------------------------------------------------------------ requests

ClientResult<std::vector<std::string>> request_header_lines(const LibraryClient& client,
                                                            const std::vector<Header>& extra_headers,
                                                            const RequestBody& body) {
  if (!std::all_of(extra_headers.begin(), extra_headers.end(), is_header)) {
    return client_error(ClientErrorKind::BadAnswer);
  }
  std::vector<std::string> lines;
  lines.push_back("Host: " + format_server_address(client.address));
  lines.push_back("Content-Length: " + std::to_string(body_size_hint(body)));
  if (client.token) {
    std::string value = "Bearer " + *client.token;
    // Checked before anything is sent; the value never reaches a log or an error.
    if (!is_sendable_header_value(value)) return client_error(ClientErrorKind::Unauthorized);
    lines.push_back("Authorization: " + value);
  }
  for (const auto& h : extra_headers) lines.push_back(h.name + ": " + h.value);
  lines.push_back(body.gate ? "Expect: 100-continue" : "Expect:");
  // Entries without a value keep curl from adding a header of its own.
  lines.push_back("Accept:");
  return lines;
}

ClientResult<Response> send_request(const LibraryClient& client, Method method, std::string_view path,
                                    std::vector<Header> extra_headers, RequestBody body,
                                    const std::shared_ptr<Cancel>& cancel) {
  if (!is_request_target(path)) return client_error(ClientErrorKind::BadAnswer);
  auto lines = request_header_lines(client, extra_headers, body);
  if (!lines) return lines.error();
  const auto& stop = cancel ? cancel : client.cancel;
  if (stop && stop->cancelled()) return client_error(ClientErrorKind::Unreachable);
  auto exchange = std::make_unique<Exchange>(client, std::move(body), stop);
  if (auto error = exchange->run_request(method, std::string(path), *lines)) return *error;
  return Response(std::move(exchange));
}

namespace {

ClientError refusal_of(Response& response, std::uint16_t status) {
  if (status == 401) return client_error(ClientErrorKind::Unauthorized);
  if (status == 404) return client_error(ClientErrorKind::NotFound);
  if (status == 412) return client_error(ClientErrorKind::PreconditionFailed);
  ClientError unexpected = client_error(ClientErrorKind::UnexpectedStatus);
  unexpected.status = status;
  if (status >= 400 && status < 500) {
    auto body = read_response_body(response, 4096);
    if (body) {
      auto error_body = read_error_body(*body);
      if (error_body && is_error_code(error_body->code)) {
        ClientError refused = client_error(ClientErrorKind::Refused);
        refused.code = error_body->code;
        return refused;
      }
    }
  }
  return unexpected;
}

// A refusal in the program's log: the request, the status and the server's
// error code, which is a short name; never a header or a body.
void note_refusal(const Response& response, const ClientError& error) {
  std::fprintf(stderr, "library server: %s answered %u (%s)\n", response.request_summary().c_str(),
               static_cast<unsigned>(response.status()), describe(error).c_str());
}

ClientError noted(const Response& response, ClientError error) {
  note_refusal(response, error);
  return error;
}

}  // namespace

ClientResult<Response> check_response_status(Response response, std::initializer_list<std::uint16_t> accepted) {
  const std::uint16_t status = response.status();
  if (std::find(accepted.begin(), accepted.end(), status) != accepted.end()) return response;
  return noted(response, refusal_of(response, status));
}


std::optional<std::uint64_t> content_length_of(const Response& response) {
  auto value = response.header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

ClientResult<std::string> read_response_body(Response& response, std::uint64_t limit) {
  if (!response.exchange_) return client_error(ClientErrorKind::Unreachable);
  if (auto declared = content_length_of(response); declared && *declared > limit) {
    return client_error(ClientErrorKind::TooLarge);
  }
  return response.exchange_->read_body(limit);
}

ClientResult<platform::Done> connect_and_close(const LibraryClient& client) {
  if (client.cancel && client.cancel->cancelled()) return client_error(ClientErrorKind::Unreachable);
  Exchange exchange(client, make_empty_body(), client.cancel);
  if (auto error = exchange.run_handshake()) return *error;
  exchange.close_politely();
  return platform::Done{};
}

}  // namespace libclient
