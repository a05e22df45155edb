// Fuzzes the archive checks a book passes before Calibre unpacks it. Any bytes get an answer,
// never a crash; and a book the check lets through reads whole in the in-process reader without
// meeting a cap or an unsafe entry: the check and the reader agree.
#include <cstdlib>

#include "backend/converters/ebook/EpubArchive.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace transmuto;
  const std::string path = fuzz::WriteScratchFile(fuzz::AsText(data, size), "book.epub");
  if (CheckBookArchive(path)) return 0;
  EpubArchive archive;
  if (archive.Open(path) || !archive.FirstUnsafeName().empty()) std::abort();
  for (const std::string& name : archive.Names()) {
    if (!archive.Read(name).ok() && archive.CapError()) std::abort();
  }
  return 0;
}
