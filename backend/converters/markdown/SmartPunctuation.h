#pragma once

#include <string>
#include <string_view>

namespace transmuto {

// Writes Markdown text as HTML text with typographic punctuation: straight quotes become curly
// ones, "---" an em dash and "--" an en dash, "..." an ellipsis, "(c)", "(r)" and "(tm)" the
// signs, and a fraction of digits such as 7/16 a superscript numerator, a fraction slash and a
// subscript denominator. The rest is escaped as all HTML text is (XmlEscape.h). Whether a quote opens or closes depends on
// the character before it, which is carried from one call to the next until Reset.
//
// Written by hand: the parser has no typographic punctuation of its own.
class SmartPunctuation {
 public:
  // Starts a new block: the next character has nothing before it.
  void Reset() { prev_ = ' '; }
  // Something that reads as a word (a code span, an image) was written in between.
  void AfterWord() { prev_ = 'a'; }
  void Append(std::string& out, std::string_view text);

 private:
  char prev_ = ' ';
};

}  // namespace transmuto
