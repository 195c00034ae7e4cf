#pragma once
// The response writers every handler uses.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kJsonType = "application/json; charset=utf-8";
inline constexpr const char* kTextType = "text/plain; charset=utf-8";

// A peer that takes no byte of an answer for this long is given up.
inline constexpr std::chrono::seconds kSendStallLimit{60};

// For a connection whose socket does not block: waits until it takes bytes
// again, at most kSendStallLimit. False when it did not (the peer is then
// marked as abandoned for the watched connection).
bool waitUntilWritable(int fd);

std::string reasonPhrase(int status);
void writeAll(int fd, std::string_view bytes);
void sendHead(int fd, int status, const HeaderList& headers, long long bodyLength);
void respond(int fd, int status, std::string_view contentType, std::string_view body,
             std::string_view method);

// Compact JSON; "{}" when serialisation fails.
std::string jsonBody(const nlohmann::json& dictionary);
std::string jsonError(std::string_view message);

// Shorthands for the two generated answer kinds.
void respondJson(int fd, int status, const std::string& body, std::string_view method);
void respondText(int fd, int status, std::string_view message, std::string_view method);

}  // namespace quorvel
