#pragma once
// Storing a dropped file by its content: the bytes go to an unnamed file in
// the drop folder as they arrive, hashed on the way, and the file is given
// its name only once it is whole and on the disk. A server killed mid-drop
// leaves nothing behind.

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/descriptor.h"
#include "base/failure.h"

namespace quorvel {

// A drop being stored. Destroying it before it is finished leaves nothing.
struct IncomingDrop {
  IncomingDrop() = default;
  IncomingDrop(IncomingDrop&& other) noexcept;
  IncomingDrop& operator=(IncomingDrop&&) = delete;
  IncomingDrop(const IncomingDrop&) = delete;
  ~IncomingDrop();

  Descriptor file;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest{nullptr, EVP_MD_CTX_free};
  std::string folder;
  std::string extension;
  // Only where the folder's file system has no unnamed files: the named
  // temporary file, removed unless the drop is finished.
  std::string temporaryPath;
};

// Each failure names its step ("making its file in", "writing it in",
// "finishing it in") and the drop folder.
[[nodiscard]] Result<IncomingDrop> beginDrop(const std::string& dropDirectory,
                                             const std::string& extension);
[[nodiscard]] Result<void> appendToDrop(IncomingDrop& drop, std::string_view bytes);
// Flushes the file to the disk and names it by its identifier (the first 16
// hexadecimal digits of its SHA-1 and the extension), never replacing a file
// of that name (EEXIST then: the same bytes are stored already); the identifier.
[[nodiscard]] Result<std::string> finishDrop(IncomingDrop& drop);

// Removes the named temporary files that servers no longer running left in
// the folder.
void removeStaleTemporaryFiles(const std::string& dropDirectory);

}  // namespace quorvel
