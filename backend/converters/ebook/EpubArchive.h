#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/utils/Error.h"

struct zip;

namespace transmuto {

// Largest uncompressed entry read from a book (256 MiB).
inline constexpr std::uint64_t kMaxEpubEntrySize = std::uint64_t{256} << 20;
// Largest total of uncompressed bytes read from one book (1 GiB).
inline constexpr std::uint64_t kMaxEpubTotalSize = std::uint64_t{1} << 30;

// A ZIP archive opened for reading, whose entries are only ever read into memory, never
// extracted. Entries are found by their exact stored name; an entry whose name could leave the
// archive if it were a path (absolute, "..", backslashes, drive letters) or that is stored as a
// symbolic link is never handed out. Every read counts against the per-entry and per-book caps,
// measured on the bytes really inflated rather than on the sizes the archive claims, so a book
// that lies about its sizes is stopped all the same; an entry that inflates past the size it
// declares fails at once ("size mismatch"). The cap and mismatch errors are coded
// (ERR_BOOK_TOO_LARGE, ERR_BOOK_SIZE_MISMATCH). Not thread-safe: one conversion owns it.
class EpubArchive {
 public:
  EpubArchive() = default;
  ~EpubArchive();
  EpubArchive(const EpubArchive&) = delete;
  EpubArchive& operator=(const EpubArchive&) = delete;

  // Opens the archive at `path`; the error is libzip's description of what is wrong.
  Error Open(const std::string& path);

  // The usable entry names in their stored order.
  const std::vector<std::string>& Names() const { return names_; }
  bool Has(const std::string& name) const;
  // The whole uncompressed entry. Fails when there is no usable entry of that name, when
  // reading fails, or when a size cap would be passed.
  ErrorOr<std::string> Read(const std::string& name);

  // Set once a read passed a size cap or found an entry larger than it declares: the book is
  // refused as a whole, and the callers that otherwise skip an unreadable entry return this
  // error instead.
  const Error& CapError() const { return cap_error_; }

  // Inflates every usable entry, keeping nothing: the caps and the declared sizes checked for
  // the whole book. The first failure.
  Error InflateAll();

  // The first entry that Open left out for its name or for being a link, or empty.
  const std::string& FirstUnsafeName() const { return first_unsafe_; }

 private:
  // Inflates entry `at` of names_ piece by piece into `sink`, counting against the caps.
  Error inflate(std::size_t at, const std::function<void(std::string_view)>& sink);

  zip* zip_ = nullptr;
  std::vector<std::string> names_;
  std::vector<std::int64_t> indexes_;
  std::uint64_t total_read_ = 0;
  Error cap_error_;
  std::string first_unsafe_;
};

// The checks a book passes before an outside program (Calibre) unpacks it, the same the reader
// makes while it reads: it opens as a ZIP archive, no entry has a name that could leave the
// archive or is a link (ERR_BOOK_UNSAFE_ENTRY), and every entry inflates within the caps and
// within its declared size (read in pieces and thrown away, nothing kept in memory).
Error CheckBookArchive(const std::string& path);

// True when `name` names a place inside an archive: relative, no "." or ".." segment, no
// backslash, no drive letter, no control character.
bool IsSafeEntryName(const std::string& name);

}  // namespace transmuto
