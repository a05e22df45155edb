#include "backend/converters/ebook/HtmlDocument.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backend/converters/ebook/HtmlNesting.h"

namespace transmuto {

// A slab allocator for one parse. Small blocks are cut from 1 MiB slabs that each hold blocks
// of one size (sizes in steps of 8 bytes up to 512, of 64 up to 4 KiB), so a block needs no
// header: its slab, found by address, knows its size. Blocks gumbo releases go onto their
// size's list for reuse, which matters because gumbo grows every text and attribute value
// through a series of doubling buffers. Larger blocks get their own allocation, freed when
// gumbo releases them. Everything goes back to the system at once, with the document.
class HtmlArena {
 public:
  HtmlArena() = default;
  ~HtmlArena() {
    for (char* slab : slabs_) std::free(slab);
    for (void* block : large_) std::free(block);
  }
  HtmlArena(const HtmlArena&) = delete;
  HtmlArena& operator=(const HtmlArena&) = delete;

  void* Allocate(std::size_t size) {
    if (size > kLargestSmall) {
      void* block = std::malloc(size);
      if (block == nullptr) std::abort();
      large_.insert(block);
      return block;
    }
    const std::size_t cls = classOf(size);
    if (free_[cls] != nullptr) {
      FreeBlock* block = free_[cls];
      free_[cls] = block->next;
      return block;
    }
    Carve& carve = carve_[cls];
    const std::size_t bytes = sizeOf(cls);
    if (carve.left < bytes) {
      char* slab = static_cast<char*>(std::aligned_alloc(kSlab, kSlab));
      if (slab == nullptr) std::abort();
      slabs_.push_back(slab);
      std::memcpy(slab, &cls, sizeof cls);
      carve.next = slab + kSlabHeader;
      carve.left = kSlab - kSlabHeader;
    }
    char* out = carve.next;
    carve.next += bytes;
    carve.left -= bytes;
    return out;
  }

  void Release(void* ptr) {
    if (ptr == nullptr) return;
    if (!large_.empty()) {
      const auto it = large_.find(ptr);
      if (it != large_.end()) {
        std::free(ptr);
        large_.erase(it);
        return;
      }
    }
    const auto slab = reinterpret_cast<std::uintptr_t>(ptr) & ~(std::uintptr_t{kSlab} - 1);
    std::size_t cls = 0;
    std::memcpy(&cls, reinterpret_cast<const void*>(slab), sizeof cls);
    auto* block = static_cast<FreeBlock*>(ptr);
    block->next = free_[cls];
    free_[cls] = block;
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct Carve {
    char* next = nullptr;
    std::size_t left = 0;
  };
  static constexpr std::size_t kSlab = std::size_t{1} << 20;
  static constexpr std::size_t kSlabHeader = 64;
  static constexpr std::size_t kLargestSmall = 4096;
  // 8, 16 .. 512 in steps of 8 (classes 0..63), then 576 .. 4096 in steps of 64 (64..119).
  static constexpr std::size_t kClasses = 64 + (kLargestSmall - 512) / 64;

  static std::size_t classOf(std::size_t size) {
    if (size <= 512) return size == 0 ? 0 : (size - 1) / 8;
    return 64 + (size - 512 - 1) / 64;
  }
  static std::size_t sizeOf(std::size_t cls) {
    return cls < 64 ? (cls + 1) * 8 : 512 + (cls - 64 + 1) * 64;
  }

  std::vector<char*> slabs_;
  std::unordered_set<void*> large_;
  Carve carve_[kClasses];
  FreeBlock* free_[kClasses] = {};
};

namespace {

void* arenaAllocate(void* userdata, size_t size) {
  return static_cast<HtmlArena*>(userdata)->Allocate(size);
}
void arenaRelease(void* userdata, void* ptr) { static_cast<HtmlArena*>(userdata)->Release(ptr); }

const GumboNode* findChild(const GumboNode* node, GumboTag tag) {
  const GumboVector& children = Children(node);
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == tag) return child;
  }
  return nullptr;
}

}  // namespace

ErrorOr<std::unique_ptr<HtmlDocument>> HtmlDocument::Parse(std::string html) {
  std::unique_ptr<HtmlDocument> doc(new HtmlDocument());
  LimitHtmlNesting(html);
  doc->arena_ = std::make_unique<HtmlArena>();
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = arenaAllocate;
  options.deallocator = arenaRelease;
  options.userdata = doc->arena_.get();
  options.max_errors = 0;
  doc->output_ = gumbo_parse_with_options(&options, html.data(), html.size());
  if (doc->output_ == nullptr || doc->output_->root == nullptr) {
    return Error::Make("the parser returned no document");
  }
  doc->keepWrittenTagNames();
  return doc;
}

// Gumbo names an element it does not know (and gives SVG elements their camel case) only through
// the span of its start tag in the source. Those names are copied out, once per distinct name,
// and original_tag is pointed at the copy, holding just the name.
void HtmlDocument::keepWrittenTagNames() {
  std::unordered_map<std::string_view, std::string_view> seen;
  std::vector<GumboNode*> stack{output_->document};
  while (!stack.empty()) {
    GumboNode* node = stack.back();
    stack.pop_back();
    const GumboVector& children = Children(node);
    for (unsigned i = 0; i < children.length; ++i) {
      stack.push_back(static_cast<GumboNode*>(children.data[i]));
    }
    if (!IsElement(node)) continue;
    GumboElement& element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN && element.tag_namespace != GUMBO_NAMESPACE_SVG) continue;
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    const std::string_view written(piece.data == nullptr ? "" : piece.data, piece.length);
    auto it = seen.find(written);
    if (it == seen.end()) {
      const std::string& copy = written_names_.emplace_back(written);
      it = seen.emplace(written, copy).first;
    }
    element.original_tag = GumboStringPiece{it->second.data(), it->second.size()};
  }
}

// The arena owns every node: dropping it releases the whole tree without walking it.
HtmlDocument::~HtmlDocument() = default;

const GumboNode* HtmlDocument::Root() const { return output_->root; }

const GumboNode* HtmlDocument::Body() const { return findChild(output_->root, GUMBO_TAG_BODY); }

bool IsElement(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

const GumboVector& Children(const GumboNode* node) {
  static const GumboVector kNone = {nullptr, 0, 0};
  if (IsElement(node)) return node->v.element.children;
  if (node->type == GUMBO_NODE_DOCUMENT) return node->v.document.children;
  return kNone;
}

std::string TagName(const GumboNode* node) {
  if (!IsElement(node)) return {};
  const GumboElement& element = node->v.element;
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
      if (const char* svg = gumbo_normalize_svg_tagname(&element.original_tag)) return svg;
    }
    return gumbo_normalized_tagname(element.tag);
  }
  const GumboStringPiece& piece = element.original_tag;
  std::string name(piece.data == nullptr ? "" : std::string(piece.data, piece.length));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

const char* Attribute(const GumboNode* node, const char* name) {
  if (!IsElement(node)) return nullptr;
  const GumboAttribute* attr = gumbo_get_attribute(&node->v.element.attributes, name);
  return attr == nullptr ? nullptr : attr->value;
}

std::string TextContent(const GumboNode* node) {
  std::string out;
  std::vector<std::pair<const GumboNode*, unsigned>> stack;
  stack.emplace_back(node, 0);
  while (!stack.empty()) {
    auto& [current, next] = stack.back();
    if (current->type == GUMBO_NODE_TEXT || current->type == GUMBO_NODE_WHITESPACE ||
        current->type == GUMBO_NODE_CDATA) {
      out += current->v.text.text;
      stack.pop_back();
      continue;
    }
    const GumboVector& children = Children(current);
    if (next >= children.length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children.data[next++]);
    stack.emplace_back(child, 0);
  }
  return out;
}

}  // namespace transmuto
