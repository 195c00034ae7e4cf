#pragma once
// The few SQLite calls the library's store and its tables share: a prepared
// statement that finalises itself, and running a statement without results.

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace quorvel {

struct Statement {
  sqlite3_stmt* handle = nullptr;
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &handle, nullptr); }
  ~Statement() { sqlite3_finalize(handle); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return handle != nullptr; }
  void bindBlob(int index, std::string_view bytes) {
    sqlite3_bind_blob64(handle, index, bytes.data(), bytes.size(), SQLITE_STATIC);
  }
  void bindInt(int index, std::int64_t value) { sqlite3_bind_int64(handle, index, value); }
  std::string_view blob(int column) const {
    const void* data = sqlite3_column_blob(handle, column);
    const int size = sqlite3_column_bytes(handle, column);
    if (data == nullptr || size <= 0) return {};
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(handle, column); }
};

inline bool run(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace quorvel
