#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "backend/converters/data/JsonWriter.h"
#include "backend/converters/data/YamlBlockScanner.h"
#include "backend/converters/data/YamlReader.h"
#include "backend/converters/data/YamlToJson.h"

namespace transmuto {
namespace {

constexpr std::size_t kBudget = 1'000'000;

// Random documents in the shapes other programs write (PyYAML's and yq's dumpers, hand-kept
// files): anchors and aliases, flow collections broken over lines, quoted and plain scalars
// folded inside them, comments after values, block scalars. Line breaks and indentation are
// random too, so a good share of the documents are malformed or indented in ways libfyaml
// refuses or reads otherwise; the scanner must decline those.
class ForeignYaml {
 public:
  explicit ForeignYaml(std::uint32_t seed) : seed_(seed) {}

  std::string Document() {
    std::string out;
    defined_.clear();
    if (pick(6) == 0) {
      out = flow(0, 0) + "\n";
    } else {
      block(out, 0, 0);
    }
    return out;
  }

 private:
  std::uint32_t next() { return seed_ = seed_ * 1664525u + 1013904223u; }
  std::uint32_t pick(std::uint32_t n) { return (next() >> 8) % n; }

  std::string anchorName() { return "a" + std::to_string(pick(4)); }
  std::string anchor() {
    if (pick(4) != 0) return "";
    defined_ = anchorName();
    return "&" + defined_ + " ";
  }
  // Mostly the anchor named last, which may or may not be complete where the alias stands.
  std::string alias() { return "*" + (defined_.empty() || pick(4) == 0 ? anchorName() : defined_); }

  // A separator inside a flow collection: a space, or a line break and an indentation that is
  // mostly deeper than the block around (`indent`), sometimes not.
  std::string gap(int indent) {
    if (pick(3) != 0) return " ";
    const int spaces = pick(5) == 0 ? static_cast<int>(pick(static_cast<std::uint32_t>(indent) + 1))
                                    : indent + 1 + static_cast<int>(pick(4));
    return std::string(pick(6) == 0 ? "\n\n" : "\n") +
           std::string(static_cast<std::size_t>(spaces), ' ');
  }

  std::string flowScalar(int indent) {
    static const char* const kWords[] = {"alpha", "-5",  "1.5",  "true",       "null",
                                         "~",     "x:y", "a-b",  "http://h/p", "数据",
                                         "a#b",   "yes", "0x1F", "é"};
    switch (pick(12)) {
      case 0:
        return "'it''s" + gap(indent) + "folded'";
      case 1:
        return "\"say \\\"hi\\\"" + gap(indent) + "\\t done\"";
      case 2:
        return "alpha" + gap(indent) + continuation() + (pick(2) ? gap(indent) + "gamma" : "");
      case 3:
        return alias();
      case 4:
        return "- dash";
      case 5:
        return "a #b";
      default:
        return kWords[pick(static_cast<std::uint32_t>(std::size(kWords)))];
    }
  }

  // What a plain scalar's next line may start with: a word, or a character that could not start
  // the scalar itself.
  std::string continuation() {
    static const char* const kStarts[] = {"beta", "@at", "& b",  "- dash", "-x", "*x", "!t",
                                          "|p",   ">q",  "%p",   "`b",     "?q", "'q", "\"q",
                                          "#c",   ":c",  "a: b", "---",    "..."};
    return kStarts[pick(static_cast<std::uint32_t>(std::size(kStarts)))];
  }

  std::string key() {
    static const char* const kKeys[] = {"k0", "k1", "k2", "k3", "name", "'q k'", "\"d k\"", "数"};
    return kKeys[pick(static_cast<std::uint32_t>(std::size(kKeys)))];
  }

  std::string flow(int indent, int depth) {
    const bool mapping = pick(2) == 0;
    std::string out = anchor() + (mapping ? "{" : "[");
    const std::uint32_t n = pick(4);
    for (std::uint32_t i = 0; i < n; ++i) {
      out += i == 0 ? (pick(2) ? "" : gap(indent)) : "," + gap(indent);
      if (mapping) out += key() + ":" + gap(indent);
      out += depth < 2 && pick(4) == 0 ? flow(indent, depth + 1) : anchor() + flowScalar(indent);
    }
    if (n > 0 && pick(4) == 0) out += gap(indent);
    return out + (mapping ? "}" : "]");
  }

  // The value of an entry whose key or dash is at column `indent`, from just after the ": " or
  // "- ": a scalar, flow collection, alias or block scalar on the line, or a block collection
  // on the lines below.
  void value(std::string& out, int indent, int depth) {
    const std::uint32_t kind = depth >= 4 ? pick(5) : pick(8);
    switch (kind) {
      case 0:
        out += anchor() + flowScalar(indent);
        break;
      case 1:
        out += alias();
        break;
      case 2:
        out += anchor() + flow(indent, 0);
        break;
      case 3:
        out += anchor() + (pick(2) ? "|" : ">-") + "\n" + std::string(indent + 2, ' ') + "line" +
               "\n" + std::string(indent + 2 + pick(2), ' ') + "more";
        break;
      case 4:
        out += anchor() + "'long" + gap(indent) + "quoted'";
        break;
      default:
        out += pick(2) ? anchor() : "";
        if (pick(3) == 0) out += "# note";
        out += "\n";
        block(out, indent + 1 + static_cast<int>(pick(3)), depth + 1);
        return;
    }
    out += pick(5) == 0 ? "  # after\n" : "\n";
  }

  void block(std::string& out, int indent, int depth) {
    const bool mapping = pick(2) == 0;
    const std::uint32_t n = 1 + pick(3);
    for (std::uint32_t i = 0; i < n; ++i) {
      out.append(static_cast<std::size_t>(indent), ' ');
      out += mapping ? key() + ": " : "- ";
      value(out, indent, depth);
    }
  }

  std::uint32_t seed_;
  std::string defined_;
};

// What the tree gives for `yaml`, or "error".
std::string viaTree(const std::string& yaml) {
  auto v = ParseYaml(yaml, kBudget);
  std::string out;
  if (!v.ok() || WriteIndentedJson(*v, out)) return "error";
  return out;
}

// TRANSMUTO_YAML_CASES (environment) sets how many documents the comparison below reads.
int caseCount() {
  const char* env = std::getenv("TRANSMUTO_YAML_CASES");
  return env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 3000;
}

// The line scanner writes exactly what libfyaml's events give, or declines; the events path
// writes exactly what the tree gives (aliases included), or declines. The scanner must also
// take a good share of the documents, aliases and broken flow collections among them.
TEST(YamlForeignShapesTest, ScannerAndEventsMatchTheTreeOrDecline) {
  const int cases = caseCount();
  int taken = 0, aliases = 0, broken_flows = 0, mismatches = 0;
  ForeignYaml gen(23);
  for (int round = 0; round < cases; ++round) {
    const std::string yaml = gen.Document();
    std::string fast, events;
    const bool fast_took = WriteBlockYamlAsJson(yaml, kBudget, fast);
    const bool events_took = WriteYamlEventsAsJson(yaml, kBudget, events);
    bool bad = fast_took && (!events_took || fast != events);
    if (events_took) bad = bad || events != viaTree(yaml);
    if (bad && ++mismatches <= 5) {
      ADD_FAILURE() << "document:\n"
                    << yaml << "\nscanner:\n"
                    << (fast_took ? fast : "declined") << "\nevents:\n"
                    << (events_took ? events : "declined") << "\ntree:\n"
                    << viaTree(yaml);
    }
    if (!fast_took) continue;
    ++taken;
    if (yaml.find('*') != std::string::npos) ++aliases;
    const std::size_t open = yaml.find_first_of("[{");
    if (open != std::string::npos && yaml.find('\n', open) < yaml.find_first_of("]}", open)) {
      ++broken_flows;
    }
  }
  std::printf(
      "foreign YAML: %d documents, %d taken by the scanner (%d with aliases, %d with "
      "flow collections over lines), %d mismatches\n",
      cases, taken, aliases, broken_flows, mismatches);
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(taken, cases / 5);
  EXPECT_GT(aliases, cases / 50);
  EXPECT_GT(broken_flows, cases / 50);
}

// An alias counts the nodes of its anchor's copy against the budget, as the tree does: where the
// tree refuses the document, both direct paths decline it.
TEST(YamlForeignShapesTest, AliasesCountAgainstTheBudgetLikeTheTree) {
  const std::string yaml = "a: &x [1, [2, 3]]\nb: [*x, *x]\n";  // 1 + 2 + 5 + 1 + 2 * 5 nodes.
  for (std::size_t budget : {19u, 18u}) {
    SCOPED_TRACE(budget);
    auto tree = ParseYaml(yaml, budget);
    std::string fast, events, want;
    const bool fast_took = WriteBlockYamlAsJson(yaml, budget, fast);
    const bool events_took = WriteYamlEventsAsJson(yaml, budget, events);
    EXPECT_EQ(tree.ok(), budget == 19u);
    EXPECT_EQ(fast_took, tree.ok());
    EXPECT_EQ(events_took, tree.ok());
    if (tree.ok()) {
      ASSERT_FALSE(WriteIndentedJson(*tree, want));
      EXPECT_EQ(fast, want);
      EXPECT_EQ(events, want);
    }
  }
}

// Aliases are written at their own depth, whatever the anchor's.
TEST(YamlForeignShapesTest, AliasesAreIndentedWhereTheyStand) {
  const std::string yaml =
      "deep:\n  deeper:\n    m: &m {k: [1, {z: 2}], j: v}\nup: *m\nlist:\n- - *m\n";
  std::string fast;
  ASSERT_TRUE(WriteBlockYamlAsJson(yaml, kBudget, fast));
  EXPECT_EQ(fast, viaTree(yaml));
  EXPECT_NE(fast.find("\"up\": {\n    \"j\": \"v\",\n    \"k\": [\n      1,\n      {\n"
                      "        \"z\": 2\n      }\n    ]\n  }"),
            std::string::npos)
      << fast;
}

}  // namespace
}  // namespace transmuto
