#include "backend/converters/ebook/HtmlDocument.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backend/converters/ebook/HtmlNesting.h"

namespace transmuto {

// A size-class allocator for one parse: every block carries its class in a small header, freed
// blocks go onto their class's list for reuse, and everything goes back to the system at once
// when the document is released.
class HtmlArena {
 public:
  HtmlArena() = default;
  ~HtmlArena() {
    for (char* chunk : chunks_) std::free(chunk);
  }
  HtmlArena(const HtmlArena&) = delete;
  HtmlArena& operator=(const HtmlArena&) = delete;

  void* Allocate(std::size_t size) {
    const std::size_t cls = classOf(size);
    if (cls < kClasses && free_[cls] != nullptr) {
      FreeBlock* block = free_[cls];
      free_[cls] = block->next;
      return block;
    }
    const std::size_t bytes = cls < kClasses ? (std::size_t{16} << cls) : size;
    char* raw = carve(bytes + kHeader);
    std::memcpy(raw, &cls, sizeof cls);
    return raw + kHeader;
  }

  void Release(void* ptr) {
    if (ptr == nullptr) return;
    char* raw = static_cast<char*>(ptr) - kHeader;
    std::size_t cls = 0;
    std::memcpy(&cls, raw, sizeof cls);
    if (cls >= kClasses) return;  // large blocks stay until the arena goes
    auto* block = static_cast<FreeBlock*>(ptr);
    block->next = free_[cls];
    free_[cls] = block;
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr std::size_t kHeader = 16;
  static constexpr std::size_t kClasses = 20;  // 16 B .. 8 MiB
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  static std::size_t classOf(std::size_t size) {
    std::size_t cls = 0;
    while (cls < kClasses && (std::size_t{16} << cls) < size) ++cls;
    return cls;
  }

  char* carve(std::size_t bytes) {
    bytes = (bytes + 15) & ~std::size_t{15};
    if (bytes > kChunk / 4) {
      char* own = static_cast<char*>(std::malloc(bytes));
      if (own == nullptr) std::abort();
      chunks_.push_back(own);
      return own;
    }
    if (left_ < bytes) {
      current_ = static_cast<char*>(std::malloc(kChunk));
      if (current_ == nullptr) std::abort();
      chunks_.push_back(current_);
      left_ = kChunk;
    }
    char* out = current_;
    current_ += bytes;
    left_ -= bytes;
    return out;
  }

  std::vector<char*> chunks_;
  char* current_ = nullptr;
  std::size_t left_ = 0;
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
  doc->source_ = std::move(html);
  LimitHtmlNesting(doc->source_);
  doc->arena_ = std::make_unique<HtmlArena>();
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = arenaAllocate;
  options.deallocator = arenaRelease;
  options.userdata = doc->arena_.get();
  options.max_errors = 0;
  doc->output_ = gumbo_parse_with_options(&options, doc->source_.data(), doc->source_.size());
  if (doc->output_ == nullptr || doc->output_->root == nullptr) {
    return Error::Make("the parser returned no document");
  }
  return doc;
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
      GumboStringPiece piece = element.original_tag;
      gumbo_tag_from_original_text(&piece);
      if (const char* svg = gumbo_normalize_svg_tagname(&piece)) return svg;
    }
    return gumbo_normalized_tagname(element.tag);
  }
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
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
