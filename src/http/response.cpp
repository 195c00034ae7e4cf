/*
 * Builds answers as values and writes their heads as text; no socket is touched here. The error
 * and JSON makers end in bytesResponse, which gives a text body and a single Content-Type field,
 * while a Response may also hold shared bytes or a file range. headText asks bodyLength for the
 * length, so the head announces whichever kind of body is held.
 */
#include "http/response.h"

#include <map>

#include "http/log_domain.h"
#include "names/text.h"

namespace quorvel {

std::int64_t Response::bodyLength() const {
  // Taken as given: the range is not compared with the file's real size.
  if (const auto* range = std::get_if<FileRange>(&body)) return range->length;
  return static_cast<std::int64_t>(bodyBytes().size());
}

std::string_view Response::bodyBytes() const {
  if (const auto* bytes = std::get_if<std::string>(&body)) return *bytes;
  if (const auto* shared = std::get_if<SharedBytes>(&body)) {
    // A null pointer counts as an empty body, so the length is then 0.
    return *shared ? std::string_view(**shared) : std::string_view();
  }
  return {};
}

// The view points into this response's own header list, so it must not outlive the response or a
// change to that list.
std::string_view Response::header(std::string_view name) const {
  const std::string wanted = lowerCase(name);
  for (const auto& [field, value] : headers) {
    if (lowerCase(field) == wanted) return value;
  }
  return {};
}

FileRange fileRange(Descriptor file, std::int64_t start, std::int64_t length) {
  return {std::make_shared<const Descriptor>(std::move(file)), start, length};
}

Response bytesResponse(int status, std::string_view contentType, std::string body) {
  return {status, {{"Content-Type", std::string(contentType)}}, std::move(body)};
}

Response jsonResponse(int status, std::string body) {
  return bytesResponse(status, kJsonType, std::move(body));
}

Response errorResponse(ErrorForm form, int status, std::string_view message) {
  if (form == ErrorForm::json) return jsonResponse(status, jsonError(message));
  return bytesResponse(status, kTextType, std::string(message));
}

std::string reasonPhrase(int status) {
  static const std::map<int, std::string> phrases = {
      {200, "OK"},
      {206, "Partial Content"},
      {302, "Found"},
      {304, "Not Modified"},
      {400, "Bad Request"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {413, "Payload Too Large"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {503, "Service Unavailable"},
  };
  const auto found = phrases.find(status);
  return found == phrases.end() ? "Unknown" : found->second;
}

std::string headText(const Response& response) {
  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) {
    // Compared in lower case, so any spelling is dropped and the head carries exactly one length.
    if (lowerCase(name) == "content-length") continue;
    head.append(name).append(": ").append(value).append("\r\n");
  }
  head += "Content-Length: " + std::to_string(response.bodyLength()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

std::string jsonBody(const nlohmann::json& dictionary) {
  try {
    return dictionary.dump();
  } catch (const nlohmann::json::exception& failure) {
    // A text that is not UTF-8 (dump refuses it): the answer says nothing rather than half.
    log::warn(kHttpLog,
              std::string("an answer could not be written as JSON, {} sent: ") + failure.what());
    return "{}";
  }
}

std::string jsonError(std::string_view message) {
  // A message that is not UTF-8 becomes "{}" in jsonBody; the status set by errorResponse still
  // tells of the failure.
  return jsonBody(nlohmann::json{{"error", std::string(message)}});
}

}  // namespace quorvel
