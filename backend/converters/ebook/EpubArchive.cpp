/*
 * Reads a ZIP book only into memory, with its size caps enforced on the bytes actually inflated
 * rather than on what the archive claims. Open walks the central directory once and keeps the
 * entries whose names pass IsSafeEntryName and that are not Unix symbolic links; names_ and
 * indexes_ stay parallel, so a position in one gives the libzip index in the other. Read and
 * InflateAll both go through inflate. inflate adds to total_read_ across all calls and keeps the
 * first cap or mismatch failure in cap_error_, so every later read returns that same error.
 * CheckBookArchive chains Open, the unsafe-name test and InflateAll.
 */
#include "backend/converters/ebook/EpubArchive.h"
#include "backend/utils/ErrorCodes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "backend/utils/CodedError.h"
#include "backend/utils/ZipLibrary.h"

namespace transmuto {

namespace {

constexpr const char* kCapPrefix = "book too large: ";

Error tooLarge(const std::string& what) { return Error::Make(std::string(kCapPrefix) + what); }

Error entryTooLarge(const std::string& name) {
  return tooLarge("entry " + name + " is larger than 256 MiB uncompressed");
}

// Entries made on Unix keep the file mode in the high 16 bits of the external attributes, so the
// shift gives st_mode bits for S_ISLNK. An entry whose attributes cannot be read, or that was made
// on another system, counts as no link.
bool isSymlink(zip* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (Zip().file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
  if (opsys != ZIP_OPSYS_UNIX) return false;
  return S_ISLNK(attributes >> 16);
}

std::string zipErrorText(zip_error_t* error) {
  std::string text = Zip().error_strerror(error);
  // The first letter is lowered so libzip's sentence reads on after "name: " in the messages built
  // below.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  // A second character ':' refuses a drive-letter name such as "C:book.opf".
  if (name.size() >= 2 && name[1] == ':') return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  std::size_t start = 0;
  // The `<=` lets the text after the last slash be checked as a segment too: "a/../b" gives "a",
  // "..", "b" and fails at "..". Empty segments, as in "a//b" or a trailing "dir/", pass.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view segment(name.data() + start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

EpubArchive::~EpubArchive() {
  if (zip_ != nullptr) Zip().discard(zip_);
}

Error EpubArchive::Open(const std::string& path) {
  if (Error err = RequireZipLibrary()) return err;
  int code = 0;
  zip_ = Zip().open(path.c_str(), ZIP_RDONLY, &code);
  if (zip_ == nullptr) {
    zip_error_t error;
    Zip().error_init_with_code(&error, code);
    std::string text = zipErrorText(&error);
    Zip().error_fini(&error);
    // Not a ZIP archive at all, or a damaged one: both say what is wrong with the book.
    Error coded = code == ZIP_ER_NOZIP
                      ? Error::App(codes::kBookNotZip, {{"format", "EPUB"}})
                      : Error::App(codes::kInvalidBook, {{"format", "EPUB"}, {"reason", text}});
    return Error::Wrap(text, coded);
  }
  // Entries whose stat fails or that have no name are skipped without being recorded as unsafe.
  const zip_int64_t count = Zip().get_num_entries(zip_, 0);
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (Zip().stat_index(zip_, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    if ((st.valid & ZIP_STAT_NAME) == 0 || st.name == nullptr) continue;
    // The declared total includes unsafe entries and is judged only after the whole list is seen.
    // inflate separately counts what really comes out.
    if ((st.valid & ZIP_STAT_SIZE) != 0) declared += st.size;
    const std::string name = st.name;
    if (!IsSafeEntryName(name) || isSymlink(zip_, static_cast<zip_uint64_t>(i))) {
      // An empty name always fails IsSafeEntryName, so it is recorded under a readable
      // placeholder.
      if (first_unsafe_.empty()) first_unsafe_ = name.empty() ? std::string("(empty)") : name;
      continue;
    }
    names_.push_back(name);
    indexes_.push_back(i);
  }
  if (declared > kMaxEpubTotalSize) {
    return tooLarge("its entries hold more than 1 GiB uncompressed");
  }
  return {};
}

bool EpubArchive::Has(const std::string& name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

ErrorOr<std::string> EpubArchive::Read(const std::string& name) {
  // Search is by exact name. With duplicate names, the first stored entry is the one read.
  const auto it = std::find(names_.begin(), names_.end(), name);
  if (it == names_.end()) return Error::Make("file does not exist: " + name);
  std::string data;
  if (Error err = inflate(static_cast<std::size_t>(it - names_.begin()),
                          [&data](std::string_view piece) { data.append(piece); })) {
    return err;
  }
  return data;
}

Error EpubArchive::inflate(std::size_t at, const std::function<void(std::string_view)>& sink) {
  // Once any read has passed a cap, nothing more is inflated from this book.
  if (cap_error_) return cap_error_;
  const std::string& name = names_[at];
  const auto index = static_cast<zip_uint64_t>(indexes_[at]);
  zip_stat_t st;
  Zip().stat_init(&st);
  // When stat gives no size, only the 256 MiB and 1 GiB caps apply and no mismatch can be
  // detected.
  const bool sized = Zip().stat_index(zip_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0;
  // A declared size over the entry cap is refused before the entry is opened.
  if (sized && st.size > kMaxEpubEntrySize) return cap_error_ = entryTooLarge(name);
  zip_file_t* file = Zip().fopen_index(zip_, index, 0);
  if (file == nullptr) return Error::Make(name + ": " + zipErrorText(Zip().get_error(zip_)));
  char buffer[65536];
  std::uint64_t got = 0;
  Error failure;
  while (true) {
    const zip_int64_t n = Zip().fread(file, buffer, sizeof buffer);
    if (n < 0) {
      failure = Error::Make(name + ": " + zipErrorText(Zip().file_get_error(file)));
      break;
    }
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
    // total_read_ spans every entry and every call, so reading the same entry twice counts it
    // twice.
    total_read_ += static_cast<std::uint64_t>(n);
    // For example, an entry declaring 100 bytes whose first read yields 65536 fails here and
    // latches the error.
    if (sized && got > st.size) {
      cap_error_ = failure = SentencedError("size mismatch: entry " + name + " inflates past the " +
                                            std::to_string(st.size) + " bytes it declares",
                                        "ERR_BOOK_SIZE_MISMATCH", {{"entry", name}});
      break;
    }
    if (got > kMaxEpubEntrySize) {
      cap_error_ = failure = entryTooLarge(name);
      break;
    }
    if (total_read_ > kMaxEpubTotalSize) {
      cap_error_ = failure = tooLarge("it holds more than 1 GiB uncompressed");
      break;
    }
    // A piece reaches the sink only after all checks pass, so no bytes beyond a cap are ever
    // handed on.
    sink(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  // The file is closed on every path. A plain fread error is returned but not latched, so later
  // entries can still be read.
  Zip().fclose(file);
  return failure;
}

Error CheckBookArchive(const std::string& path) {
  EpubArchive archive;
  if (Error err = archive.Open(path)) return Error::Wrap("not a readable book", err);
  // Unsafe names are reported only after Open succeeded, so an over-large declared total is
  // reported first.
  if (!archive.FirstUnsafeName().empty()) {
    return SentencedError(
        "unsafe book entry: " + archive.FirstUnsafeName() + " is a link or leaves the book",
        "ERR_BOOK_UNSAFE_ENTRY", {{"entry", archive.FirstUnsafeName()}});
  }
  return archive.InflateAll();
}

Error EpubArchive::InflateAll() {
  for (std::size_t at = 0; at < names_.size(); ++at) {
    // An empty sink throws the bytes away. The loop stops at the first failure.
    if (Error err = inflate(at, [](std::string_view) {})) return err;
  }
  return {};
}

}  // namespace transmuto
