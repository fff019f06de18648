#include "libclient/transfer.hpp"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "libclient/values.hpp"
#include "requests.hpp"
#include "text.hpp"

namespace libclient {

namespace {

bool is_visible_or_tab(std::string_view text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7e)) return false;
  }
  return true;
}

std::string sha256_hex(std::string_view bytes) {
  Bytes32 digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return fingerprint_hex(digest);
}

// The file stays open as long as the body that reads it.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool body_matches_etag(std::string_view body, std::string_view etag) { return sha256_hex(body) == etag; }

ClientResult<std::string> etag_from_response(const Response& response) {
  if (response.header_count("ETag") != 1) return detail::bad_answer();
  std::string value = *response.header("ETag");
  if (!is_visible_or_tab(value)) return detail::bad_answer();
  std::string_view trimmed = value;
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
  if (trimmed.size() != 66 || trimmed.front() != '"' || trimmed.back() != '"') return detail::bad_answer();
  std::string_view inner = trimmed.substr(1, 64);
  if (!detail::is_etag(inner)) return detail::bad_answer();
  return std::string(inner);
}

ClientResult<GuideList> list_guides(const LibraryClient& client) {
  auto body = detail::answer_body(client, Method::get, "/v1/guides", {}, make_empty_body(), {200}, kGuideListLimit);
  if (!body) return body.error();
  auto list = read_guide_list(*body);
  if (!list) return detail::bad_answer();
  return std::move(*list);
}

ClientResult<DownloadedGuide> download_guide(const LibraryClient& client, std::string_view guide_id) {
  if (!to_guide_id(guide_id)) return detail::bad_answer();
  auto response = send_request(client, Method::get, format_guide_path(guide_id), {}, make_empty_body());
  if (!response) return response.error();
  auto checked = check_response_status(std::move(*response), {200});
  if (!checked) return checked.error();
  // The tag is read before the body: a bad one leaves the body unread.
  auto etag = etag_from_response(*checked);
  if (!etag) return etag.error();
  auto body = read_response_body(*checked, client.body_limit);
  if (!body) return body.error();
  if (!body_matches_etag(*body, *etag)) return detail::bad_answer();
  return DownloadedGuide{std::move(*etag), std::make_shared<const std::string>(std::move(*body))};
}

ClientResult<GuideSummary> upload_guide(const LibraryClient& client, std::string_view guide_id,
                                        const std::optional<std::string>& agreed_etag, const GuideSource& source) {
  if (!to_guide_id(guide_id) || (agreed_etag && !detail::is_etag(*agreed_etag))) return detail::bad_answer();
  RequestBody body;
  std::uint64_t size = 0;
  if (const auto* bytes = std::get_if<std::shared_ptr<const std::string>>(&source)) {
    size = *bytes ? (*bytes)->size() : 0;
    if (size > client.body_limit) return client_error(ClientErrorKind::TooLarge);
    body = make_shared_bytes_body(*bytes);
  } else {
    auto file = std::make_shared<OpenFile>();
    file->fd = ::open(std::get<std::filesystem::path>(source).c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0) return client_error_from_io(std::error_code(errno, std::generic_category()));
    struct stat facts {};
    if (::fstat(file->fd, &facts) != 0) return client_error_from_io(std::error_code(errno, std::generic_category()));
    size = static_cast<std::uint64_t>(facts.st_size);
    // Nothing is connected for a file the server could not take anyway.
    if (size > client.body_limit) return client_error(ClientErrorKind::TooLarge);
    body = make_stream_body(
        [file](std::span<std::uint8_t> buffer, std::error_code& error) -> std::size_t {
          for (;;) {
            ssize_t n = ::read(file->fd, buffer.data(), buffer.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno == EINTR) continue;
            error = std::error_code(errno, std::generic_category());
            return 0;
          }
        },
        size);
  }
  attach_continue_gate(body);
  std::vector<Header> headers;
  if (agreed_etag) {
    headers.push_back({"If-Match", quote_etag(*agreed_etag)});
  } else {
    headers.push_back({"If-None-Match", "*"});
  }
  headers.push_back({"Content-Type", guide_file_mimetype()});
  auto answer = detail::answer_body(client, Method::put, format_guide_path(guide_id), std::move(headers),
                                    std::move(body), {200, 201}, kUploadAnswerLimit);
  if (!answer) return answer.error();
  auto summary = read_guide_summary(*answer);
  if (!summary) return detail::bad_answer();
  return std::move(*summary);
}

ClientResult<platform::Done> delete_server_guide(const LibraryClient& client, std::string_view guide_id,
                                                 std::string_view agreed_etag) {
  if (!to_guide_id(guide_id) || !detail::is_etag(agreed_etag)) return detail::bad_answer();
  return detail::no_answer_body(client, Method::del, format_guide_path(guide_id),
                                {{"If-Match", quote_etag(agreed_etag)}}, {204});
}

}  // namespace libclient
