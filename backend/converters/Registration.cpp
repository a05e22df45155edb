/*
 * Fills a registry with every built-in converter and the format records the page lists, in one
 * fixed sequence. Each group registers its converter, which claims its pair keys, and then its
 * records. Both tables replace by key or id, so the sequence decides the result: a later converter
 * takes over a pair an earlier one also lists. A later record with the same id replaces the
 * earlier one but keeps the earlier position. MakeFormat derives each record's translation keys,
 * and registerFormatFamily builds all-to-all records for a family.
 */
#include "backend/converters/Registration.h"

#include <cctype>
#include <functional>
#include <memory>
#include <tuple>

#include "backend/converters/audio/MP3WAVConverter.h"
#include "backend/converters/audio/UniversalAudioConverter.h"
#include "backend/converters/data/EncodingConverter.h"
#include "backend/converters/data/JSONCSVConverter.h"
#include "backend/converters/data/JSONYAMLConverter.h"
#include "backend/converters/document/MarkdownDocxConverter.h"
#include "backend/converters/document/MarkdownHTMLConverter.h"
#include "backend/converters/ebook/EPUBHTMLConverter.h"
#include "backend/converters/ebook/EPUBMarkdownConverter.h"
#include "backend/converters/ebook/EbookConverter.h"
#include "backend/converters/image/ICOConverter.h"
#include "backend/converters/image/SvgRasterConverter.h"
#include "backend/converters/image/SvgRenderer.h"
#include "backend/converters/image/UniversalImageConverter.h"
#include "backend/converters/video/UniversalVideoConverter.h"
#include "backend/converters/video/VideoToAudioConverter.h"

namespace transmuto {

namespace {

// The record of each listed format with every other one of the list as a target.
void registerFormatFamily(Registry& registry, const std::vector<std::string>& all,
                          const std::vector<std::pair<std::string, std::string>>& records,
                          const std::string& category,
                          const std::function<std::string(const std::string&)>& icon) {
  // Each record's targets are the whole family list minus its own id: in a family of mp4, avi and
  // mkv, the avi record targets mp4 and mkv. A listed id without a record here still counts as a
  // target, since its record can come from another group. The only extension is "." plus the id.
  for (const auto& [id, name] : records) {
    std::vector<std::string> targets;
    for (const auto& other : all) {
      if (other != id) targets.push_back(other);
    }
    registry.RegisterFormat(MakeFormat(id, name, category, {"." + id}, targets, icon(id)));
  }
}

}  // namespace

// The derived keys are built before `id` and `category` are moved from, because they read both: id
// "png" in "image" gives "category.image" and "format.png.description".
FormatInfo MakeFormat(std::string id, std::string name, std::string category,
                      std::vector<std::string> extensions, std::vector<std::string> targets,
                      std::string icon) {
  FormatInfo f;
  f.category_key = "category." + category;
  f.description_key = "format." + id + ".description";
  f.id = std::move(id);
  f.name = std::move(name);
  f.category = std::move(category);
  f.extensions = std::move(extensions);
  f.can_convert_to = std::move(targets);
  f.icon = std::move(icon);
  return f;
}

void RegisterBuiltinConverters(Registry& registry) {
  // Groups register here in this order; a later group takes over any pair an earlier one
  // claimed. Each group is added when it really converts.

  // Audio through FFmpeg.
  registry.Register(std::make_shared<UniversalAudioConverter>());
  // Each of these five records targets every other entry of AudioFormats(). The mp3 and wav
  // records come from the next group with their own target lists.
  registerFormatFamily(
      registry, AudioFormats(),
      {{"aac", "AAC"}, {"flac", "FLAC"}, {"ogg", "OGG Vorbis"}, {"opus", "OPUS"}, {"m4a", "M4A"}},
      "audio", [](const std::string&) { return "mdi-file-music"; });

  // MP3 and WAV.
  registry.Register(std::make_shared<MP3WAVConverter>());
  // Records only decide what the page lists. GetConverter consults the converter table alone, so a
  // target named here converts only if some registered converter claims that pair.
  registry.RegisterFormat(MakeFormat("mp3", "MP3", "audio", {".mp3"},
                                     {"wav", "aac", "flac", "ogg", "opus", "m4a"},
                                     "mdi-file-music"));
  registry.RegisterFormat(MakeFormat("wav", "WAV", "audio", {".wav"},
                                     {"mp3", "aac", "flac", "ogg", "opus", "m4a"},
                                     "mdi-file-music"));

  // Text re-encoding.
  registry.Register(std::make_shared<EncodingConverter>());
  // The txt record targets only txt, the re-encoding pair. The ebook group below replaces this
  // record, and the record keeps this position.
  registry.RegisterFormat(
      MakeFormat("txt", "TXT", "document", {".txt"}, {"txt"}, "mdi-file-document"));

  // JSON and CSV.
  registry.Register(std::make_shared<JSONCSVConverter>());
  // A record may name a target whose converter registers later, as yaml does here.
  registry.RegisterFormat(
      MakeFormat("json", "JSON", "data", {".json"}, {"csv", "yaml"}, "mdi-code-json"));
  registry.RegisterFormat(
      MakeFormat("csv", "CSV", "data", {".csv"}, {"json"}, "mdi-file-delimited"));

  // JSON and YAML.
  registry.Register(std::make_shared<JSONYAMLConverter>());
  registry.RegisterFormat(
      MakeFormat("yaml", "YAML", "data", {".yaml", ".yml"}, {"json"}, "mdi-file-code"));

  // Markdown to DOCX; its "md" and "docx" records come with the HTML converter's.
  registry.Register(std::make_shared<MarkdownDocxConverter>());

  // Markdown to HTML, with the three document formats.
  registry.Register(std::make_shared<MarkdownHTMLConverter>());
  // The md and docx records come after both Markdown converters. html and docx have no targets of
  // their own; they appear only as targets.
  registry.RegisterFormat(MakeFormat("md", "Markdown", "document", {".md", ".markdown"},
                                     {"html", "docx"}, "mdi-language-markdown"));
  registry.RegisterFormat(
      MakeFormat("html", "HTML", "document", {".html", ".htm"}, {}, "mdi-language-html5"));
  registry.RegisterFormat(MakeFormat("docx", "DOCX", "document", {".docx"}, {}, "mdi-file-word"));

  // Icons.
  registry.Register(std::make_shared<ICOConverter>());
  // The ico record has no targets; it is listed only as a target, e.g. of svg below.
  registry.RegisterFormat(MakeFormat("ico", "ICO", "image", {".ico"}, {}, "mdi-application"));

  // Raster images.
  registry.Register(std::make_shared<UniversalImageConverter>());
  // Rasters have their own extension lists (jpeg has two), which registerFormatFamily cannot
  // express because it gives each id a single extension.
  const std::vector<std::pair<std::string, std::vector<std::string>>> rasters = {
      {"jpeg", {".jpg", ".jpeg"}},
      {"png", {".png"}},
      {"bmp", {".bmp"}},
      {"webp", {".webp"}},
      {"gif", {".gif"}}};
  for (const auto& [id, extensions] : rasters) {
    std::vector<std::string> targets;
    for (const auto& other : rasters) {
      if (other.first != id) targets.push_back(other.first);
    }
    std::string name = id;
    // Upper-cases by shifting each letter, which fits these all-lowercase ids: "webp" becomes
    // "WEBP".
    for (auto& c : name) c = static_cast<char>(c - 'a' + 'A');
    registry.RegisterFormat(MakeFormat(id, name, "image", extensions, targets, "mdi-file-image"));
  }

  // SVG drawings.
  registry.Register(std::make_shared<SvgRasterConverter>());
  // The svg record lists the five rasters and ico as targets.
  registry.RegisterFormat(MakeFormat("svg", "SVG", "image", {".svg"},
                                     {"png", "jpeg", "bmp", "webp", "gif", "ico"},
                                     "mdi-vector-curve"));

  // GIF and MP4 as videos; the universal video converter below converts both ways.
  registry.RegisterFormat(MakeFormat("gif", "GIF", "video", {".gif"}, {"mp4"}, "mdi-file-gif-box"));
  // The gif record just above replaces the image group's gif record in the same slot. mp4 gets its
  // only record here, because the video family below lists mp4 as a target but not as a record.
  registry.RegisterFormat(MakeFormat("mp4", "MP4", "video", {".mp4"},
                                     {"gif", "avi", "mkv", "mov", "webm", "flv"},
                                     "mdi-file-video"));

  // Sound tracks of videos.
  registry.Register(std::make_shared<VideoToAudioConverter>());

  // Video through FFmpeg.
  registry.Register(std::make_shared<UniversalVideoConverter>());
  // The final gif record comes from this call and replaces the one above: category video, targets
  // mp4, avi, mkv, mov, webm and flv.
  registerFormatFamily(registry, {"mp4", "avi", "mkv", "mov", "webm", "flv", "gif"},
                       {{"avi", "AVI"},
                        {"mkv", "MKV"},
                        {"mov", "MOV"},
                        {"webm", "WEBM"},
                        {"flv", "FLV"},
                        {"gif", "GIF"}},
                       "video", [](const std::string& id) {
                         // Only gif keeps its own icon; every other video record gets the generic
                         // video icon.
                         return id == "gif" ? "mdi-file-gif-box" : "mdi-file-video";
                       });

  // Ebooks through Calibre; its "txt" record takes over the one the text re-encoding sent.
  registry.Register(std::make_shared<EbookConverter>());
  // Names come from upper-casing the ids. The txt row replaces the earlier txt record, so txt now
  // targets epub, mobi, azw3 and pdf; the converter table is not touched by records.
  const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> books = {
      {"epub", {"mobi", "azw3", "txt", "rtf", "pdf"}, "mdi-book-open-variant"},
      {"mobi", {"epub", "azw3", "txt", "rtf", "pdf"}, "mdi-book-open-variant"},
      {"azw3", {"epub", "mobi", "txt", "rtf", "pdf"}, "mdi-book-open-variant"},
      {"txt", {"epub", "mobi", "azw3", "pdf"}, "mdi-file-document"},
      {"rtf", {"epub", "mobi", "azw3", "pdf"}, "mdi-file-document"},
      {"fb2", {"epub", "mobi", "azw3", "pdf"}, "mdi-book-open-variant"}};
  for (const auto& [id, targets, icon] : books) {
    std::string name = id;
    // The unsigned char cast keeps toupper defined for every byte; digits pass unchanged, so
    // "azw3" becomes "AZW3".
    for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    registry.RegisterFormat(MakeFormat(id, name, "ebook", {"." + id}, targets, icon));
  }

  // EPUB with HTML, then EPUB with Markdown; their formats come from the other groups.
  registry.Register(std::make_shared<EPUBHTMLConverter>());
  // These two register last, so they take any pair key an earlier group also claimed.
  registry.Register(std::make_shared<EPUBMarkdownConverter>());
}

// Only the SVG renderer helper is checked for here.
void RunConverterChildIfRequested(int argc, char** argv) { RunSvgRendererIfChild(argc, argv); }

}  // namespace transmuto
