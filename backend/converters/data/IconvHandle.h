#pragma once

#include <iconv.h>

#include <cstddef>

namespace transmuto {

// One iconv conversion descriptor, closed with the object. The GBK tables are read from the C
// library through it once per process.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (ok()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts as much of [in, in + in_left) as it can; false on a stop before the end (the state
  // is reset then).
  bool run(const char*& in, std::size_t& in_left, char*& out, std::size_t& out_left) {
    char* p = const_cast<char*>(in);
    const bool whole = iconv(cd_, &p, &in_left, &out, &out_left) != static_cast<std::size_t>(-1);
    in = p;
    if (!whole) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return whole;
  }

 private:
  iconv_t cd_;
};

}  // namespace transmuto
