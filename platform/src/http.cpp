#include "platform/http.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace platform::http {

namespace {

std::mutex trust_mutex;
std::string& trust_file() {
  static std::string path;
  return path;
}

bool library_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct Body {
  std::string bytes;
  std::size_t cap = 0;
  bool full = false;
};

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<Body*>(user);
  const std::size_t given = size * count;
  const std::size_t room = body.cap - body.bytes.size();
  if (given <= room) {
    body.bytes.append(data, given);
    return given;
  }
  // The cap is reached: keep what fits and end the transfer here. The short
  // count makes libcurl stop reading; `full` tells that apart from a fault.
  body.bytes.append(data, room);
  body.full = true;
  return room;
}

// The system's store as OpenSSL finds it, so that the standard
// SSL_CERT_FILE and SSL_CERT_DIR settings are honoured beside the bundle
// libcurl was built with.
CURLcode add_default_paths(CURL*, void* ssl_ctx, void*) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx));
  return CURLE_OK;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The settings every request shares: the address, HTTP(S) only, no
// redirects, one connection per request, and the trust store.
void prepare(CURL* e, const Request& request, curl_slist* headers) {
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  // One connection per request: nothing of one request waits in a pool for
  // the next.
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  std::lock_guard lock(trust_mutex);
  if (!trust_file().empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, trust_file().c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  } else {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &add_default_paths);
  }
}

// libcurl adds Accept and, for larger bodies, Expect on its own; an empty
// value removes a header.
std::unique_ptr<curl_slist, ListDeleter> header_list(const Request& request) {
  curl_slist* raw = nullptr;
  for (const auto& [name, value] : request.headers) raw = curl_slist_append(raw, (name + ": " + value).c_str());
  raw = curl_slist_append(raw, "Accept:");
  raw = curl_slist_append(raw, "Expect:");
  return std::unique_ptr<curl_slist, ListDeleter>(raw);
}

struct Streaming {
  CURL* easy = nullptr;
  const Stream* stream = nullptr;
  std::optional<std::string> content_length;
  bool head_given = false;
  bool stopped = false;
};

bool give_head(Streaming& s) {
  s.head_given = true;
  long status = 0;
  curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status <= 0 || status > 0xFFFF) return false;
  return !s.stream->on_head || s.stream->on_head(static_cast<std::uint16_t>(status), s.content_length);
}

std::size_t take_stream_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& s = *static_cast<Streaming*>(user);
  const std::size_t given = size * count;
  std::string_view line(data, given);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new head (after a 1xx one): what the earlier one said is gone.
    s.content_length.reset();
    return given;
  }
  if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && !s.head_given && !give_head(s)) {
      s.stopped = true;
      return 0;
    }
    return given;
  }
  constexpr std::string_view name = "content-length:";
  if (line.size() >= name.size()) {
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) == name[i];
    }
    if (same) {
      std::string_view value = line.substr(name.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      s.content_length = std::string(value);
    }
  }
  return given;
}

std::size_t take_stream_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& s = *static_cast<Streaming*>(user);
  const std::size_t given = size * count;
  if (!s.head_given && !give_head(s)) {
    s.stopped = true;
    return 0;
  }
  if (s.stream->on_body && !s.stream->on_body(std::string_view(data, given))) {
    s.stopped = true;
    return 0;
  }
  return given;
}

}  // namespace

Result<Client, Failure> Client::make(Options options) {
  if (!library_ready()) return Failure::other;
  return Client(options);
}

Result<Response, Failure> Client::send(const Request& request) const {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Failure::other;
  CURL* e = easy.get();
  Body body;
  body.cap = options_.body_cap;

  auto headers = header_list(request);
  if (!headers) return Failure::other;
  prepare(e, request, headers.get());
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &take_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
  if (request.post) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(e);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && body.full)) {
    return code == CURLE_OPERATION_TIMEDOUT ? Failure::timeout : Failure::other;
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (status <= 0 || status > 0xFFFF) return Failure::other;
  return Response{static_cast<std::uint16_t>(status), std::move(body.bytes)};
}

Result<StreamEnd, Failure> Client::stream(const Request& request, const Stream& stream) const {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Failure::other;
  CURL* e = easy.get();
  auto headers = header_list(request);
  if (!headers) return Failure::other;
  prepare(e, request, headers.get());
  Streaming s;
  s.easy = e;
  s.stream = &stream;
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(stream.connect_timeout.count()));
  // Fewer than one byte a second for the whole stretch: nothing arrived.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stream.idle_timeout.count()));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &take_stream_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &take_stream_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
  const CURLcode code = curl_easy_perform(e);
  if (s.stopped) return StreamEnd::stopped;
  if (code != CURLE_OK) return code == CURLE_OPERATION_TIMEDOUT ? Failure::timeout : Failure::other;
  // A head with no body at all reached neither callback's call of the head.
  if (!s.head_given && !give_head(s)) return StreamEnd::stopped;
  return StreamEnd::complete;
}

void use_trust_file_for_tests(std::string pem_path) {
  std::lock_guard lock(trust_mutex);
  trust_file() = std::move(pem_path);
}

}  // namespace platform::http
