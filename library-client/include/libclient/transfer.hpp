#pragma once

// The guides of a paired server: the list, whole guide files checked
// against their etags, uploads under a precondition on the etag this
// computer last agreed on, and deletions. Each call is one exchange.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "libclient/client.hpp"
#include "libclient/transport.hpp"
#include "libclient/wire.hpp"

namespace libclient {

inline constexpr std::uint64_t kGuideListLimit = 67'108'864;
inline constexpr std::uint64_t kUploadAnswerLimit = 67'108'864;

struct DownloadedGuide {
  std::string etag;
  std::shared_ptr<const std::string> bytes;  // exactly as received, the etag's bytes
};

// A complete guide file in memory (sent without a copy), or a guide file on
// disk, streamed at the size the file system gives it.
using GuideSource = std::variant<std::shared_ptr<const std::string>, std::filesystem::path>;

ClientResult<GuideList> list_guides(const LibraryClient& client);
ClientResult<DownloadedGuide> download_guide(const LibraryClient& client, std::string_view guide_id);
// No agreed etag: "If-None-Match: *", the server must not have the guide.
ClientResult<GuideSummary> upload_guide(const LibraryClient& client, std::string_view guide_id,
                                        const std::optional<std::string>& agreed_etag, const GuideSource& source);
// 204 only; NotFound means gone as well, PreconditionFailed changed meanwhile.
ClientResult<platform::Done> delete_server_guide(const LibraryClient& client, std::string_view guide_id,
                                                 std::string_view agreed_etag);

// The SHA-256 of the bytes, in lower-case hexadecimal, is the etag.
bool body_matches_etag(std::string_view body, std::string_view etag);

// The one ETag header: visible ASCII or tabs, trimmed, a quote, 64 digits
// 0-9 a-f, a quote. Anything else is BadAnswer.
ClientResult<std::string> etag_from_response(const Response& response);

}  // namespace libclient
