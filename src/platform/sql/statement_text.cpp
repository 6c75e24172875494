// Statement counting over the lexical rules of each dialect.
#include "platform/sql/statement_text.h"

#include <cctype>
#include <cstddef>

namespace vx::sql {
namespace {

// Scans a SQL text once, left to right, for a semicolon that counts and for anything of substance
// after it. At each non-blank character holds_second() asks skip_hidden() whether a literal,
// quoted name or comment starts there. If one does, a skip function moves pos_ past it and records
// in last_was_comment_ which sort it was. Other characters are stepped over singly. A Scanner
// serves for one pass, since pos_ is not set back.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Bytes from 0x80 up count as part of a word, so a UTF-8 letter before a quote or "$" continues a
// name. The cast matters because isalnum() is undefined for negative char values.
bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

class Scanner {
 public:
  Scanner(std::string_view s, Dialect d) : s_(s), d_(d) {}

  // Skips one lexical unit at pos_ that may hide a semicolon (literal, quoted name, comment).
  // Returns false when the character at pos_ starts none.
  bool skip_hidden() {
    const char c = s_[pos_];
    const char next = pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0';
    if (c == '-' && next == '-') {
      // MySQL wants a blank (or the end) after the two dashes.
      if (d_ == Dialect::mysql && pos_ + 2 < s_.size() && !is_blank(s_[pos_ + 2])) return false;
      skip_line();
      return true;
    }
    if (c == '#' && d_ == Dialect::mysql) {
      skip_line();
      return true;
    }
    if (c == '/' && next == '*') {
      skip_block(d_ == Dialect::postgresql || d_ == Dialect::tsql);
      return true;
    }
    if (c == '\'') {
      const bool backslash = d_ == Dialect::mysql || escape_string_prefix();
      skip_quoted('\'', backslash);
      return true;
    }
    if (c == '"') {
      skip_quoted('"', d_ == Dialect::mysql);
      return true;
    }
    if (c == '`' && (d_ == Dialect::mysql || d_ == Dialect::sqlite)) {
      skip_quoted('`', false);
      return true;
    }
    if (c == '[' && (d_ == Dialect::tsql || d_ == Dialect::sqlite)) {
      skip_bracket();
      return true;
    }
    if (c == '$' && d_ == Dialect::postgresql && skip_dollar()) return true;
    return false;
  }

  // For "select 1; -- done" the answer is false, while "select 1;; select 2" gives true at the
  // second "s".
  bool holds_second() {
    bool after_semicolon = false;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (is_blank(c)) { ++pos_; continue; }
      if (skip_hidden()) {
        // A literal or quoted name behind the semicolon is already a second statement; a comment
        // there is not.
        if (after_semicolon && !last_was_comment_) return true;
        continue;
      }
      if (c == ';') { after_semicolon = true; ++pos_; continue; }
      if (after_semicolon) return true;
      ++pos_;
    }
    return false;
  }

 private:
  void skip_line() {
    while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
    last_was_comment_ = true;
  }
  void skip_block(bool nested) {
    int depth = 0;
    while (pos_ < s_.size()) {
      if (s_[pos_] == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
        if (depth == 0 || nested) ++depth;
        pos_ += 2;
        continue;
      }
      if (s_[pos_] == '*' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
        pos_ += 2;
        if (--depth == 0) break;
        continue;
      }
      ++pos_;
    }
    last_was_comment_ = true;
  }
  // E'...' (or e'...') of PostgreSQL: the letter directly before the quote, not ending a word.
  bool escape_string_prefix() const {
    if (d_ != Dialect::postgresql || pos_ == 0) return false;
    const char p = s_[pos_ - 1];
    if (p != 'E' && p != 'e') return false;
    // In LIKE'a' the E ends a word, so the literal gets no backslash escapes.
    return pos_ < 2 || !ident_char(s_[pos_ - 2]);
  }
  void skip_quoted(char q, bool backslash) {
    ++pos_;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      // A backslash as the last character moves pos_ one past the end, which the loops' "<" tests
      // allow for.
      if (backslash && c == '\\') { pos_ += 2; continue; }
      if (c == q) {
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == q) { pos_ += 2; continue; }
        ++pos_;
        break;
      }
      ++pos_;
    }
    last_was_comment_ = false;
  }
  void skip_bracket() {
    ++pos_;
    while (pos_ < s_.size()) {
      if (s_[pos_] == ']') {
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == ']') { pos_ += 2; continue; }
        ++pos_;
        break;
      }
      ++pos_;
    }
    last_was_comment_ = false;
  }
  // $$...$$ or $tag$...$tag$; a "$" inside a word ($1 parameters, names with $) is no quote.
  bool skip_dollar() {
    if (pos_ > 0 && ident_char(s_[pos_ - 1])) return false;
    std::size_t end = pos_ + 1;
    while (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_' ||
                               static_cast<unsigned char>(s_[end]) >= 0x80))
      ++end;
    if (end >= s_.size() || s_[end] != '$') return false;
    // A tag cannot begin with a digit, so "$1$" opens no quote.
    if (end > pos_ + 1 && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1]))) return false;
    // The tag includes both dollar signs, so text opened by $a$ is not closed by $$ or $b$.
    const std::string_view tag = s_.substr(pos_, end - pos_ + 1);
    const std::size_t close = s_.find(tag, end + 1);
    pos_ = close == std::string_view::npos ? s_.size() : close + tag.size();
    last_was_comment_ = false;
    return true;
  }

  std::string_view s_;
  Dialect d_;
  std::size_t pos_ = 0;
  bool last_was_comment_ = false;
};

}  // namespace

bool holds_second_statement(std::string_view sql, Dialect dialect) { return Scanner(sql, dialect).holds_second(); }

}  // namespace vx::sql
