/*
 * Checks the full read and write helpers over real pipes and a temporary file: that they finish
 * large transfers, stop just past a limit and return an errno value as their result.
 */
#include "base/descriptor.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(FullReadAndWrite, AWriteLargerThanThePipeGoesWholeAndAReadStopsPastItsLimit) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  Descriptor readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
  std::string bytes(1'000'000, '\0');
  // The pattern repeats every 251 bytes, so a lost or shifted block shows in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  std::string whole, capped;
  // The write is larger than a default Linux pipe holds, so it would block forever without a
  // thread reading meanwhile.
  std::thread reader([&] { EXPECT_EQ(readFully(readEnd.fd, whole, bytes.size()), 0); });
  errno = 1234;
  EXPECT_EQ(writeFully(writeEnd.fd, bytes), 0);
  EXPECT_EQ(errno, 1234);
  // The reader asks for one byte more than was sent; only closing this end lets it finish.
  writeEnd.reset();
  reader.join();
  EXPECT_EQ(whole, bytes);

  // A file longer than the limit: one byte past it is read, so the caller can tell.
  char name[] = "/tmp/quorvel-descriptor-XXXXXX";
  Descriptor file(mkstemp(name));
  unlink(name);
  ASSERT_EQ(writeFully(file.fd, "0123456789"), 0);
  lseek(file.fd, 0, SEEK_SET);
  EXPECT_EQ(readFully(file.fd, capped, 4), 0);
  EXPECT_EQ(capped, "01234");
}

TEST(FullReadAndWrite, AFailureIsItsErrno) {
  // Otherwise the signal would end the test process before EPIPE could be returned.
  signal(SIGPIPE, SIG_IGN);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[0]);
  Descriptor writeEnd(pipeEnds[1]);
  EXPECT_EQ(writeFully(writeEnd.fd, "lost"), EPIPE);
  std::string into;
  EXPECT_EQ(readFully(writeEnd.fd, into, 10), EBADF);  // a write end cannot be read
  EXPECT_EQ(writeFully(writeEnd.fd, ""), 0);
  signal(SIGPIPE, SIG_DFL);
}

}  // namespace
}  // namespace quorvel
