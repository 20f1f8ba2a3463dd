#include "base/quiet_write-posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/fd-posix.h"

namespace {

// Fills |fd| (made non-blocking for that) until it takes nothing more.
void Fill(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  fcntl(fd, F_SETFL, flags);
}

struct Channel {
  const char* name;
  bool socket;
};

class QuietWrite : public testing::TestWithParam<Channel> {
 protected:
  void SetUp() override {
    int fds[2];
    if (GetParam().socket) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
      reader_ = Fd(fds[0]);
      writer_ = Fd(fds[1]);
    } else {
      ASSERT_EQ(pipe(fds), 0);
      reader_ = Fd(fds[0]);
      writer_ = Fd(fds[1]);
    }
  }
  Fd reader_, writer_;
};

// A blocking descriptor that nobody reads: the text is dropped, and the call returns (a
// blocking write would hang the test here).
TEST_P(QuietWrite, AFullChannelDropsTheTextAndDoesNotWait) {
  EXPECT_TRUE(WriteWithoutWaiting(writer_.get(), std::string("first line\n")));
  char got[32] = {};
  ASSERT_EQ(read(reader_.get(), got, sizeof got), 11);
  EXPECT_STREQ(got, "first line\n");
  Fill(writer_.get());
  EXPECT_FALSE(WriteWithoutWaiting(writer_.get(), std::string("dropped\n")));
}

// A reader that has gone: no SIGPIPE ends the process.
TEST_P(QuietWrite, AGoneReaderCostsNoSignal) {
  reader_.reset();
  EXPECT_FALSE(WriteWithoutWaiting(writer_.get(), std::string("nobody reads\n")));
}

INSTANTIATE_TEST_SUITE_P(Channels, QuietWrite,
                         testing::Values(Channel{"pipe", false}, Channel{"socket", true}),
                         [](const testing::TestParamInfo<Channel>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
