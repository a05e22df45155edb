#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace transmuto::testing {

// One entry of a ZIP archive built by a test.
struct ZipEntry {
  std::string name;
  std::string data;
  bool symlink = false;  // stored as a Unix symbolic link whose target is `data`
};

// Writes a ZIP archive with the entries in order (the first stored, the others deflated).
void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);
// Writes a ZIP archive whose entries claim the given uncompressed sizes while holding an empty
// deflate stream each: a book that says it is huge, made in no time.
void WriteZipWithClaimedSizes(const std::string& path,
                              const std::vector<std::pair<std::string, std::uint64_t>>& entries);
// Rewrites the uncompressed size that entry `name` declares (local and central header) to
// `claimed`, leaving its data as it is: an entry that inflates past what it declares.
void ClaimSize(const std::string& path, const std::string& name, std::uint32_t claimed);
// Every entry of a ZIP archive by name, in memory; empty when it cannot be opened.
std::map<std::string, std::string> ReadZip(const std::string& path);
// The entry names in their stored order.
std::vector<std::string> ZipNames(const std::string& path);

// A container document listing `rootfiles`.
std::string ContainerXml(const std::vector<std::string>& rootfiles);
// A manifest item.
struct Item {
  std::string id;
  std::string href;
  std::string media_type = "application/xhtml+xml";
};
// A package document with a manifest, a spine and optional title and language.
std::string PackageXml(const std::vector<Item>& items, const std::vector<std::string>& spine,
                       const std::string& title = "", const std::string& language = "");
// An XHTML chapter with the given body content.
std::string ChapterXhtml(const std::string& body);

// A book of the usual layout (META-INF/container.xml, OEBPS/content.opf, OEBPS/Text/ch<N>.xhtml)
// with one chapter per body, plus any extra entries.
void WriteBook(const std::string& path, const std::vector<std::string>& bodies,
               const std::vector<ZipEntry>& extra = {}, const std::string& title = "",
               const std::string& language = "");

// Runs epubcheck on a book: exit code and everything it printed.
struct CheckResult {
  int code = -1;
  std::string output;
};
CheckResult RunEpubcheck(const std::string& path);

// The table of contents of a navigation document as "depth title -> address" lines, depth
// counting the lists around each link.
std::string NavTocLines(const std::string& nav);

// A tiny valid PNG image.
std::string TinyPng();

}  // namespace transmuto::testing
