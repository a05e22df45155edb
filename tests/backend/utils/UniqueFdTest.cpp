/*
 * Checks that UniqueFd owns a descriptor: a move leaves the source invalid, a move assignment
 * closes the descriptor the target held before taking the new one, the destructor closes what is
 * held, Release gives the number back without closing it, and Close returns 0 both when it closes
 * and when nothing is held.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "backend/utils/UniqueFd.h"

namespace transmuto {
namespace {

// F_GETFD fails with -1 on a descriptor number that is not open, so this tells a closed descriptor
// from an open one.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFdTest, ClosesWhatItHoldsExactlyOnce) {
  int raw[2];
  ASSERT_EQ(::pipe2(raw, O_CLOEXEC), 0);
  {
    UniqueFd read_end(raw[0]);
    UniqueFd write_end(raw[1]);
    UniqueFd moved(std::move(read_end));
    EXPECT_FALSE(read_end.Valid());
    EXPECT_EQ(moved.Get(), raw[0]);
    write_end = std::move(moved);  // closes the write end, takes the read end
    EXPECT_FALSE(isOpen(raw[1]));
    EXPECT_TRUE(isOpen(raw[0]));
    EXPECT_EQ(write_end.Get(), raw[0]);
  }
  EXPECT_FALSE(isOpen(raw[0]));
}

TEST(UniqueFdTest, ReleaseGivesUpAndCloseReports) {
  int raw[2];
  ASSERT_EQ(::pipe2(raw, O_CLOEXEC), 0);
  UniqueFd kept(raw[0]);
  const int given = kept.Release();
  EXPECT_EQ(given, raw[0]);
  EXPECT_FALSE(kept.Valid());
  EXPECT_EQ(kept.Close(), 0);  // nothing held
  EXPECT_TRUE(isOpen(given));
  ::close(given);
  UniqueFd write_end(raw[1]);
  EXPECT_EQ(write_end.Close(), 0);
  EXPECT_FALSE(write_end.Valid());
  EXPECT_FALSE(isOpen(raw[1]));
}

}  // namespace
}  // namespace transmuto
