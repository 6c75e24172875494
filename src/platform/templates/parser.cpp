// Recursive-descent parser of the template language, with Jinja's operator precedence:
// conditional < or < and < not < comparison < + - < ~ < * / // % < ** < unary - + < filters and
// tests < postfix (. [] ()) < primary.
#include "platform/templates/parser.h"

#include "platform/templates/errors.h"
#include "platform/templates/lexer.h"
#include "platform/templates/stack_guard.h"

#include <algorithm>
#include <initializer_list>

namespace vx::templates::detail {

namespace {

// Turns the token list into the statement tree of a Template in one forward pass with no
// backtracking, looking at most one token past the current one. Statement methods call parse_body
// for their contents and parse_body calls parse_statement for inner tags, while expressions
// descend one method per precedence level from parse_expression to parse_primary. The methods
// share the cursor i_, the depth counter nesting_ and the macro stack macros_, and each leaves the
// cursor on the first token it did not use. A fault ends the parse with an exception.
// mark_unset_first is a separate walk that needs the finished tree.
class Parser {
 public:
  // Takes ownership of the tokens but keeps references to the template and the filter callback, so
  // both must outlive the parser. The list must hold at least one token, because cur() indexes it
  // without a check.
  Parser(std::vector<Token> tokens, Template& t, const std::function<bool(std::string_view)>& has_filter)
      : toks_(std::move(tokens)), t_(t), has_filter_(has_filter) {}

  void run() {
    std::string end;
    t_.body = parse_body({}, &end, "", 0);
  }

 private:
  // --- token helpers ---
  const Token& cur() const { return toks_[i_]; }
  // Clamped to the last token, so looking past the end yields that token again instead of reading
  // out of range.
  const Token& peek(std::size_t k = 1) const { return toks_[std::min(i_ + k, toks_.size() - 1)]; }
  // Stops on the last token and never moves past it, which keeps i_ a valid index however often
  // this is called.
  void next() {
    if (i_ + 1 < toks_.size()) ++i_;
  }
  bool is_op(const char* s) const { return cur().type == Tok::Op && cur().text == s; }
  bool is_name(const char* s) const { return cur().type == Tok::Name && cur().text == s; }
  // Moves the cursor only on a match, so callers can try several operators in turn without
  // restoring anything.
  bool accept_op(const char* s) {
    if (!is_op(s)) return false;
    next();
    return true;
  }
  bool accept_name(const char* s) {
    if (!is_name(s)) return false;
    next();
    return true;
  }

  // Names and operators are quoted with their own text, literals are named by kind only, so a long
  // string never ends up in an error message.
  static std::string describe(const Token& t) {
    switch (t.type) {
      case Tok::Name:
      case Tok::Op: return "'" + t.text + "'";
      case Tok::String: return "string";
      case Tok::Int:
      case Tok::Float: return "number";
      case Tok::VarBegin: return "'{{'";
      case Tok::VarEnd: return "'}}'";
      case Tok::BlockBegin: return "'{%'";
      case Tok::BlockEnd: return "'%}'";
      case Tok::Data: return "text";
      case Tok::Eof: return "end of template";
    }
    return "token";
  }

  // Reports at the current token's line. Use fail_at when the fault belongs to an earlier token,
  // such as the tag that opened a body.
  [[noreturn]] void fail(const std::string& message) const { fail_at(message, cur().line); }
  [[noreturn]] void fail_at(const std::string& message, int line) const {
    throw TemplateSyntaxError(location(t_.name, line) + message);
  }
  [[noreturn]] void unexpected() const { fail("unexpected " + describe(cur())); }

  void expect_op(const char* s) {
    if (!accept_op(s)) fail("expected '" + std::string(s) + "', got " + describe(cur()));
  }
  void expect_name(const char* s) {
    if (!accept_name(s)) fail("expected '" + std::string(s) + "', got " + describe(cur()));
  }
  std::string name() {
    if (cur().type != Tok::Name) fail("expected a name, got " + describe(cur()));
    std::string n = cur().text;
    next();
    return n;
  }
  void end_of_tag() {
    if (cur().type != Tok::BlockEnd) fail("expected '%}', got " + describe(cur()));
    next();
  }

  // --- nesting ---

  // Sets the node's depth from its children's and refuses a tree deeper than kMaxNesting.
  template <class T>
  std::unique_ptr<T> measured(std::unique_ptr<T> node) {
    // Call this after all children are attached, since the depth comes from the depths they
    // already store, without walking the subtree again. It covers what Nest can't see: a long
    // chain such as a + b + c or x.y.z is built by a loop, with no deeper recursion in the parser,
    // yet each step adds a level to the tree that later recursive walks must descend.
    Expr& e = *node;
    e.depth = child_depth(e) + 1;
    if (e.depth > kMaxNesting)
      fail_at("expression nested too deeply (more than " + std::to_string(kMaxNesting) + " levels)", e.line);
    return node;
  }

  // Scoping as in Jinja: a name a frame (the top level, a loop's body) binds before any read of
  // its own is undefined in that frame until bound, unless an enclosing frame reads or binds it,
  // so a macro or loop body reading it earlier does not see the context's value. Templates that
  // include, import, extend or hold blocks keep the plain lookup: their frames reach further.
 public:
  // Works from the top frame inwards: the whole top level is scanned first, then its loops and
  // macros are judged against it. An include, import, extends or block at any depth leaves every
  // unset_first list of the template as it was.
  static void mark_unset_first(Template& t) {
    if (reaches_out(t.body)) return;
    FrameNames top;
    scan_frame(t.body, top, true);
    // The top frame has no enclosing frame, so its list is taken over unfiltered, unlike the lists
    // of inner frames in mark_frame.
    t.unset_first = top.unset_first;
    // Holds pointers to FrameNames that live on the call stack. They stay valid because each frame
    // is removed from the list before the function that owns it returns.
    std::vector<const FrameNames*> enclosing{&top};
    mark_loops(t.body, enclosing);
  }

 private:
  // The first sighting of a name decides its fate. For a set of x followed by a read of x, x lands
  // in both lists; for a read followed by a set, it lands in refs only.
  struct FrameNames {
    std::vector<std::string> refs;         // read or bound, in first-seen order
    std::vector<std::string> unset_first;  // first seen as a binding of the frame itself
    bool has(std::string_view n) const { return std::find(refs.begin(), refs.end(), n) != refs.end(); }
    void note(const std::string& n, bool binds) {
      // Later sightings are ignored on purpose: a binding after a read must not turn the name into
      // one that starts out undefined.
      if (has(n)) return;
      refs.push_back(n);
      if (binds) unset_first.push_back(n);
    }
  };

  // Collects the variable names an expression reads. Attribute names and keyword argument names
  // are not child expressions, so they don't count: f(a=b.c) notes f and b. Null is accepted
  // because optional parts, such as a missing else, are stored as null.
  static void note_reads(const Expr* e, FrameNames& fn) {
    if (!e) return;
    if (e->kind == ExprKind::Name) return fn.note(static_cast<const NameExpr&>(*e).name, false);
    each_child(*e, [&](const ExprPtr& x) { note_reads(x.get(), fn); });
  }

  // The frame's own statements in order; `direct` is false inside if branches (a binding there
  // may not happen, so the name keeps the enclosing value).
  static void scan_frame(const Body& body, FrameNames& fn, bool direct) {
    for (const auto& st : body) {
      switch (st->kind) {
        case StmtKind::Output: note_reads(static_cast<const OutputStmt&>(*st).expr.get(), fn); break;
        case StmtKind::If: {
          const auto& x = static_cast<const IfStmt&>(*st);
          for (const auto& [test, branch] : x.branches) {
            note_reads(test.get(), fn);
            // A name first set inside a branch is noted as if it were read. That also keeps a
            // later unconditional set in the same frame from listing it as unset first.
            scan_frame(branch, fn, false);
          }
          scan_frame(x.otherwise, fn, false);
          break;
        }
        case StmtKind::Set:
        case StmtKind::SetBlock: {
          const auto& x = static_cast<const SetStmt&>(*st);
          // The value is noted before the target because it is evaluated first: in a set of x to x
          // + 1, x counts as read, so it keeps the outer value.
          note_reads(x.value.get(), fn);
          // Setting an attribute, as in ns.count = 1, needs ns to exist already, so ns counts as a
          // read and not as a binding.
          for (const auto& n : x.target.names) fn.note(n, direct && x.attr.empty());
          break;
        }
        // Only the iterated expression belongs to the surrounding frame. The loop's targets,
        // filter and body are handled as a frame of their own in mark_loops.
        case StmtKind::For: note_reads(static_cast<const ForStmt&>(*st).iter.get(), fn); break;
        // Defining a macro binds its name in this frame, just as a set does. The parameters and
        // the body are left to mark_macro.
        case StmtKind::Macro: fn.note(static_cast<const MacroStmt&>(*st).name, direct); break;
        case StmtKind::CallBlock: note_reads(static_cast<const CallBlockStmt&>(*st).call.get(), fn); break;
        case StmtKind::With:
          // Only the assigned values are noted here, not the names they are given to.
          for (const auto& [n, e] : static_cast<const WithStmt&>(*st).assigns) note_reads(e.get(), fn);
          break;
        case StmtKind::FilterBlock:
          for (const auto& filter : static_cast<const FilterBlockStmt&>(*st).filters)
            for (const Arg& a : filter->args) note_reads(a.value.get(), fn);
          break;
        default: break;
      }
    }
  }

  // The loops of a frame (in if branches too), each a frame of its own.
  static void mark_loops(Body& body, std::vector<const FrameNames*>& enclosing) {
    for (auto& st : body) {
      if (st->kind == StmtKind::If) {
        auto& x = static_cast<IfStmt&>(*st);
        for (auto& [test, branch] : x.branches) mark_loops(branch, enclosing);
        mark_loops(x.otherwise, enclosing);
      } else if (st->kind == StmtKind::For) {
        auto& x = static_cast<ForStmt&>(*st);
        FrameNames inner;
        // The targets and "loop" are noted as non-bindings before anything else. They already have
        // values when the body starts, so a set of the same name in the body can't list them as
        // unset first.
        for (const auto& n : x.target.names) inner.note(n, false);
        inner.note("loop", false);
        // Noted before the body because the filter can read the loop's targets and is tested
        // before the body runs for an item.
        note_reads(x.filter.get(), inner);
        mark_frame(x.body, inner, x.unset_first, enclosing);
      } else if (st->kind == StmtKind::Macro || st->kind == StmtKind::CallBlock) {
        mark_macro(st->kind == StmtKind::Macro ? static_cast<MacroStmt&>(*st) : static_cast<CallBlockStmt&>(*st).caller,
                   enclosing);
      }
    }
  }

  // A macro's body (a call block's too) is a frame of its own, its parameters bound first.
  static void mark_macro(MacroStmt& x, std::vector<const FrameNames*>& enclosing) {
    FrameNames inner;
    // Parameters go in first, as non-bindings, so a body that reassigns a parameter doesn't make
    // it start out undefined. The three implicit names are treated the same way.
    for (const auto& n : x.params) inner.note(n, false);
    for (const char* n : {"varargs", "kwargs", "caller"}) inner.note(n, false);
    // A parameter without a default has a null entry here, which note_reads skips.
    for (const auto& d : x.defaults) note_reads(d.get(), inner);
    mark_frame(x.body, inner, x.unset_first, enclosing);
  }

  // Scans a frame's body with what it binds first (`inner`), keeps in `unset_first` the names it
  // reads before setting that no enclosing frame has, then marks the loops and macros inside it.
  static void mark_frame(Body& body, FrameNames& inner, std::vector<std::string>& unset_first,
                         std::vector<const FrameNames*>& enclosing) {
    scan_frame(body, inner, true);
    // Drops the names that an outer frame reads or binds. If a loop body sets y before reading it
    // and the top level mentions y anywhere, y is left out of the loop's list; if no outer frame
    // mentions it, y is kept.
    for (const auto& n : inner.unset_first) {
      bool known = false;
      for (const FrameNames* outer : enclosing) known = known || outer->has(n);
      if (!known) unset_first.push_back(n);
    }
    // Pushed only after the names were filtered, since the frame would otherwise find all of its
    // own names as known. Popping afterwards keeps a sibling loop from seeing this frame's names.
    enclosing.push_back(&inner);
    mark_loops(body, enclosing);
    enclosing.pop_back();
  }

  // Searches nested bodies too and stops at the first hit. A new statement kind that has a body
  // needs a case here, or an include inside it goes unnoticed.
  static bool reaches_out(const Body& body) {
    for (const auto& st : body) {
      switch (st->kind) {
        case StmtKind::Include:
        case StmtKind::Import:
        case StmtKind::FromImport:
        case StmtKind::Extends:
        case StmtKind::Block: return true;
        case StmtKind::If: {
          const auto& x = static_cast<const IfStmt&>(*st);
          for (const auto& [test, branch] : x.branches)
            if (reaches_out(branch)) return true;
          if (reaches_out(x.otherwise)) return true;
          break;
        }
        case StmtKind::For: {
          const auto& x = static_cast<const ForStmt&>(*st);
          if (reaches_out(x.body) || reaches_out(x.otherwise)) return true;
          break;
        }
        case StmtKind::SetBlock:
          if (reaches_out(static_cast<const SetStmt&>(*st).body)) return true;
          break;
        case StmtKind::Macro:
          if (reaches_out(static_cast<const MacroStmt&>(*st).body)) return true;
          break;
        case StmtKind::CallBlock:
          if (reaches_out(static_cast<const CallBlockStmt&>(*st).caller.body)) return true;
          break;
        case StmtKind::With:
          if (reaches_out(static_cast<const WithStmt&>(*st).body)) return true;
          break;
        case StmtKind::FilterBlock:
          if (reaches_out(static_cast<const FilterBlockStmt&>(*st).body)) return true;
          break;
        default: break;
      }
    }
    return false;
  }

  // Calls `take` with each direct sub-expression of `e` (null ones included).
  template <class F>
  static void each_child(const Expr& e, F&& take) {
    auto args = [&](const std::vector<Arg>& list) {
      for (const Arg& a : list) take(a.value);
    };
    switch (e.kind) {
      case ExprKind::Attr: take(static_cast<const AttrExpr&>(e).object); break;
      case ExprKind::Item: take(static_cast<const ItemExpr&>(e).object), take(static_cast<const ItemExpr&>(e).key); break;
      case ExprKind::Slice: {
        const auto& x = static_cast<const SliceExpr&>(e);
        take(x.object), take(x.start), take(x.stop), take(x.step);
        break;
      }
      case ExprKind::Call: take(static_cast<const CallExpr&>(e).callee), args(static_cast<const CallExpr&>(e).args); break;
      case ExprKind::Filter: take(static_cast<const FilterExpr&>(e).operand), args(static_cast<const FilterExpr&>(e).args); break;
      case ExprKind::Test: take(static_cast<const TestExpr&>(e).operand), args(static_cast<const TestExpr&>(e).args); break;
      case ExprKind::Neg:
      case ExprKind::Pos:
      case ExprKind::Not: take(static_cast<const UnaryExpr&>(e).operand); break;
      case ExprKind::Binary: take(static_cast<const BinaryExpr&>(e).left), take(static_cast<const BinaryExpr&>(e).right); break;
      case ExprKind::And:
      case ExprKind::Or: take(static_cast<const LogicExpr&>(e).left), take(static_cast<const LogicExpr&>(e).right); break;
      case ExprKind::Compare: {
        const auto& x = static_cast<const CompareExpr&>(e);
        take(x.first);
        for (const auto& [op, operand] : x.rest) take(operand);
        break;
      }
      case ExprKind::Cond: {
        const auto& x = static_cast<const CondExpr&>(e);
        take(x.cond), take(x.then), take(x.otherwise);
        break;
      }
      case ExprKind::List:
        for (const auto& item : static_cast<const ListExpr&>(e).items) take(item);
        break;
      case ExprKind::Dict:
        for (const auto& [k, v] : static_cast<const DictExpr&>(e).items) take(k), take(v);
        break;
      case ExprKind::Concat:
        for (const auto& part : static_cast<const ConcatExpr&>(e).parts) take(part);
        break;
      case ExprKind::Const:
      case ExprKind::Name: break;
    }
  }

  // Out of line: inlined into measured<T> the switch's other casts look like out-of-bounds reads.
  [[gnu::noinline]] static int child_depth(const Expr& e) {
    int d = 0;
    each_child(e, [&](const ExprPtr& x) {
      if (x) d = std::max(d, x->depth);
    });
    // A folded literal list nests as deep as its Json.
    if (e.kind == ExprKind::Const) d = std::max(d, json_depth(static_cast<const ConstExpr&>(e).value) - 1);
    return d;
  }

  static int json_depth(const Json& j) {
    int d = 0;
    if (j.is_structured())
      for (const auto& x : j) d = std::max(d, json_depth(x));
    return d + 1;
  }

  // Entered for each tag that opens a body, and for each bracket or unary operator.
  class Nest {
   public:
    // Guards the parser's own recursion. The counter is shared by tags and expressions, so an
    // expression inside three open tags starts with three levels already used.
    Nest(Parser& p, int line, const char* what) : p_(p) {
      if (++p_.nesting_ > kMaxNesting) {
        // Undone by hand because a destructor doesn't run for an object whose constructor throws.
        --p_.nesting_;
        p_.fail_at(std::string(what) + " nested too deeply (more than " + std::to_string(kMaxNesting) + " levels)", line);
      }
      check_stack();
    }
    ~Nest() { --p_.nesting_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Parser& p_;
  };

  // --- statements ---

  // Statements up to one of the tags in `ends`; the tag name found is stored in *found and the
  // rest of that tag is left to the caller.
  Body parse_body(std::initializer_list<const char*> ends, std::string* found, const char* open, int open_line) {
    Body body;
    for (;;) {
      const Token& t = cur();
      switch (t.type) {
        case Tok::Data:
          body.push_back(std::make_unique<TextStmt>(t.line, t.text));
          next();
          break;
        case Tok::VarBegin: {
          int line = t.line;
          next();
          ExprPtr e = parse_expression();
          if (cur().type != Tok::VarEnd) fail("expected '}}', got " + describe(cur()));
          next();
          body.push_back(std::make_unique<OutputStmt>(line, std::move(e)));
          break;
        }
        case Tok::BlockBegin: {
          // The tag name is checked before the '{%' is consumed, so an end tag can be handed back
          // to the caller instead of being parsed as a statement.
          const Token& n = peek();
          if (n.type != Tok::Name) fail_at("expected a tag name, got " + describe(n), n.line);
          for (const char* e : ends) {
            if (n.text == e) {
              *found = n.text;
              // Steps over the '{%' and the tag name, leaving the cursor on what follows: the
              // condition of an elif, the optional name of an endblock, or the '%}'.
              next();
              next();
              return body;
            }
          }
          next();
          body.push_back(parse_statement(ends));
          break;
        }
        case Tok::Eof:
          if (ends.size() > 0) {
            // The last entry of `ends` is the one named as missing, so callers must list the
            // closing tag last. For {"else", "endfor"} the message asks for 'endfor'.
            std::string last = *(ends.end() - 1);
            fail("unexpected end of template, '" + std::string(open) + "' of line " + std::to_string(open_line) +
                 " is not closed (expected '" + last + "')");
          }
          return body;
        default:
          unexpected();
      }
    }
  }

  // Starts on the tag name, with the '{%' already consumed. `ends` comes from the enclosing body
  // and serves only the error text: a stray endif in a for body gives "unexpected 'endif',
  // expected 'else' or 'endfor'".
  StmtPtr parse_statement(std::initializer_list<const char*> ends) {
    const Token& tag = cur();
    int line = tag.line;
    // Lives until the whole statement is parsed, body included, so the counter reflects how many
    // tags are open at any point.
    Nest nest(*this, line, "tags");
    std::string kw = tag.text;
    next();
    if (kw == "for") return parse_for(line);
    if (kw == "if") return parse_if(line);
    if (kw == "set") return parse_set(line);
    if (kw == "extends") {
      auto s = std::make_unique<ExtendsStmt>(line);
      s->name = parse_expression();
      end_of_tag();
      return s;
    }
    if (kw == "block") return parse_block(line);
    if (kw == "include") return parse_include(line);
    if (kw == "import" || kw == "from") return parse_import(line, kw == "from");
    if (kw == "macro") return parse_macro(line);
    if (kw == "call") return parse_call_block(line);
    if (kw == "with") return parse_with(line);
    if (kw == "filter") return parse_filter_block(line);
    // End and middle tags get here only when the enclosing body doesn't accept them. Listing them
    // separately gives a misplaced endif a more useful message than "unknown tag".
    static const char* const known_ends[] = {"endfor", "endif", "endset", "endblock", "endmacro", "endcall",
                                             "endwith", "endfilter", "endraw", "else", "elif"};
    for (const char* e : known_ends) {
      if (kw == e) {
        std::string message = "unexpected '" + kw + "'";
        if (ends.size() > 0) {
          message += ", expected ";
          bool first = true;
          for (const char* x : ends) {
            message += (first ? "'" : " or '") + std::string(x) + "'";
            first = false;
          }
        }
        fail_at(message, line);
      }
    }
    fail_at("unknown tag '" + kw + "'", line);
  }

  // "k, v" gives two names with unpack set, a plain "x" one name without it. The names may stand
  // in parentheses, which must then be closed.
  Target parse_target() {
    Target t;
    bool paren = accept_op("(");
    t.names.push_back(name());
    while (accept_op(",")) {
      if (paren && is_op(")")) break;
      t.names.push_back(name());
      t.unpack = true;
    }
    if (paren) {
      expect_op(")");
      t.unpack = t.unpack || t.names.size() > 1;
    }
    return t;
  }

  StmtPtr parse_for(int line) {
    auto s = std::make_unique<ForStmt>(line);
    s->target = parse_target();
    expect_name("in");
    // Inline conditionals are switched off so that the "if" in "for x in items if x.ok" is left
    // for the loop's filter. With them on, it would be swallowed as part of the iterated
    // expression.
    s->iter = parse_expression(false);
    if (accept_name("if")) s->filter = parse_expression();
    if (is_name("recursive")) fail("recursive loops are not supported");
    end_of_tag();
    std::string end;
    s->body = parse_body({"else", "endfor"}, &end, "for", line);
    if (end == "else") {
      end_of_tag();
      // Only endfor is accepted from here on, so a second else in the same loop is an error.
      s->otherwise = parse_body({"endfor"}, &end, "for", line);
    }
    end_of_tag();
    return s;
  }

  StmtPtr parse_if(int line) {
    auto s = std::make_unique<IfStmt>(line);
    // Starts as "elif" so the loop body runs for the opening if as well: in both cases the cursor
    // is on a condition. For if a, elif b, else, endif the loop adds two branches and leaves with
    // end == "else".
    std::string end = "elif";
    while (end == "elif") {
      ExprPtr cond = parse_expression(false);  // as Jinja: no inline if in the condition
      end_of_tag();
      Body body = parse_body({"elif", "else", "endif"}, &end, "if", line);
      s->branches.emplace_back(std::move(cond), std::move(body));
    }
    if (end == "else") {
      end_of_tag();
      s->otherwise = parse_body({"endif"}, &end, "if", line);
    }
    // Closes the endif tag on both paths: parse_body stopped just after that word whether or not
    // there was an else.
    end_of_tag();
    return s;
  }

  // Handles both forms. With "=" the value follows in the tag; without it the body up to endset is
  // captured. The body form accepts just a single plain name, so "a, b" or "ns.x" without "=" is
  // refused.
  StmtPtr parse_set(int line) {
    Target target;
    target.names.push_back(name());
    std::string attr;
    if (accept_op(".")) {
      attr = name();
    } else {
      while (accept_op(",")) {
        target.names.push_back(name());
        target.unpack = true;
      }
    }
    if (accept_op("=")) {
      auto s = std::make_unique<SetStmt>(StmtKind::Set, line);
      s->target = std::move(target);
      s->attr = std::move(attr);
      s->value = parse_tuple();
      end_of_tag();
      return s;
    }
    if (target.unpack || !attr.empty()) fail("expected '=', got " + describe(cur()));
    end_of_tag();
    auto s = std::make_unique<SetStmt>(StmtKind::SetBlock, line);
    s->target = std::move(target);
    std::string end;
    s->body = parse_body({"endset"}, &end, "set", line);
    end_of_tag();
    return s;
  }

  StmtPtr parse_block(int line) {
    auto s = std::make_unique<BlockStmt>(line);
    s->name = name();
    accept_name("scoped");
    accept_name("required");
    end_of_tag();
    // The name is registered before the body is parsed, so a block nested in another of the same
    // name is refused too.
    if (t_.blocks.count(s->name)) fail_at("block '" + s->name + "' defined twice", line);
    // A non-owning pointer to a node that the statement tree owns. It stays valid as the
    // unique_ptr moves into the body, since the node itself doesn't move, but removing the node
    // from the tree would leave it dangling.
    t_.blocks[s->name] = s.get();
    std::string end;
    s->body = parse_body({"endblock"}, &end, "block", line);
    if (cur().type == Tok::Name) {
      if (cur().text != s->name) fail("mismatching name of block: '" + cur().text + "' closes '" + s->name + "'");
      next();
    }
    end_of_tag();
    return s;
  }

  // "with context" / "without context"; true when one was given (its value in *with).
  bool context_modifier(bool* with) {
    if ((is_name("with") || is_name("without")) && peek().type == Tok::Name && peek().text == "context") {
      *with = is_name("with");
      next();
      next();
      return true;
    }
    return false;
  }

  StmtPtr parse_include(int line) {
    auto s = std::make_unique<IncludeStmt>(line);
    s->name = parse_expression();
    if (is_name("ignore") && peek().type == Tok::Name && peek().text == "missing") {
      next();
      next();
      s->ignore_missing = true;
    }
    context_modifier(&s->with_context);
    end_of_tag();
    return s;
  }

  StmtPtr parse_import(int line, bool from) {
    auto s = std::make_unique<ImportStmt>(from ? StmtKind::FromImport : StmtKind::Import, line);
    s->name = parse_expression();
    if (!from) {
      expect_name("as");
      s->alias = name();
    } else {
      expect_name("import");
      for (;;) {
        // Checked before reading a name, so that "import a, with context" isn't taken as importing
        // something called "with". The form without the comma is picked up by the call after the
        // loop.
        if (context_modifier(&s->with_context)) break;
        std::string n = name();
        if (n[0] == '_') fail("names starting with an underline can not be imported");
        std::string as = accept_name("as") ? name() : n;
        s->names.emplace_back(std::move(n), std::move(as));
        if (!accept_op(",")) break;
      }
    }
    context_modifier(&s->with_context);
    end_of_tag();
    return s;
  }

  // Keeps defaults the same length as params, with null for a parameter that has none: (a, b=1)
  // gives params a, b and defaults null, 1. Once a default has been given all later parameters
  // need one, so (a=1, b) fails. A trailing comma is accepted.
  void parse_signature(MacroStmt& m) {
    expect_op("(");
    for (;;) {
      if (accept_op(")")) break;
      m.params.push_back(name());
      if (accept_op("=")) {
        m.defaults.push_back(parse_expression());
      } else {
        if (!m.defaults.empty() && m.defaults.back()) fail("non-default argument follows default argument");
        m.defaults.push_back(nullptr);
      }
      if (!accept_op(",")) {
        expect_op(")");
        break;
      }
    }
  }

  StmtPtr parse_macro(int line) {
    auto s = std::make_unique<MacroStmt>(line);
    s->name = name();
    // Pushed before the signature, so a varargs or kwargs used in a default value is credited to
    // this macro and not to an enclosing one.
    macros_.push_back(s.get());
    parse_signature(*s);
    end_of_tag();
    std::string end;
    s->body = parse_body({"endmacro"}, &end, "macro", line);
    macros_.pop_back();
    // A name after endmacro is skipped without being compared, unlike the one after endblock.
    if (cur().type == Tok::Name) next();
    end_of_tag();
    return s;
  }

  StmtPtr parse_call_block(int line) {
    auto s = std::make_unique<CallBlockStmt>(line);
    s->caller.name = "caller";
    macros_.push_back(&s->caller);
    if (is_op("(")) parse_signature(s->caller);
    // Popped while the call expression is parsed because that expression belongs to the
    // surrounding code: a varargs in it must mark the enclosing macro, not this caller. The caller
    // goes back on the stack for the body.
    macros_.pop_back();
    s->call = parse_expression();
    // The outermost node must be the call itself, so a call followed by a filter is refused here.
    if (s->call->kind != ExprKind::Call) fail_at("expected a call after 'call'", line);
    end_of_tag();
    std::string end;
    macros_.push_back(&s->caller);
    s->caller.body = parse_body({"endcall"}, &end, "call", line);
    macros_.pop_back();
    end_of_tag();
    return s;
  }

  StmtPtr parse_with(int line) {
    auto s = std::make_unique<WithStmt>(line);
    // An empty list of assignments is allowed. Between two of them a comma is required.
    while (cur().type != Tok::BlockEnd) {
      if (!s->assigns.empty()) expect_op(",");
      std::string n = name();
      expect_op("=");
      s->assigns.emplace_back(std::move(n), parse_expression());
    }
    end_of_tag();
    std::string end;
    s->body = parse_body({"endwith"}, &end, "with", line);
    end_of_tag();
    return s;
  }

  StmtPtr parse_filter_block(int line) {
    auto s = std::make_unique<FilterBlockStmt>(line);
    do {
      // The operand is null because the filtered text comes from the block's body. Code that walks
      // these filters has to allow for that.
      s->filters.push_back(parse_filter_call(nullptr));
    } while (accept_op("|"));
    end_of_tag();
    std::string end;
    s->body = parse_body({"endfilter"}, &end, "filter", line);
    end_of_tag();
    return s;
  }

  // --- expressions ---

  // An expression, or several separated by commas as a tuple (a list).
  ExprPtr parse_tuple() {
    int line = cur().line;
    ExprPtr first = parse_expression();
    if (!is_op(",")) return first;
    auto list = std::make_unique<ListExpr>(line);
    list->items.push_back(std::move(first));
    while (accept_op(",")) {
      if (cur().type == Tok::BlockEnd || cur().type == Tok::VarEnd) break;
      list->items.push_back(parse_expression());
    }
    return fold_list(std::move(list));
  }

  // Pass false where a following "if" belongs to the surrounding tag. This affects the outermost
  // level only: inside brackets inline conditionals are parsed again.
  ExprPtr parse_expression(bool with_condexpr = true) {
    Nest nest(*this, cur().line, "expression");
    ExprPtr e = parse_or();
    if (!with_condexpr) return e;
    while (is_name("if")) {
      int line = cur().line;
      next();
      auto c = std::make_unique<CondExpr>(line);
      c->then = std::move(e);
      c->cond = parse_or();
      // Recursing here makes chains group to the right: "a if x else b if y else c" has the whole
      // "b if y else c" as its otherwise part. Without an else, otherwise stays null.
      if (accept_name("else")) c->otherwise = parse_expression();
      e = measured(std::move(c));
    }
    return e;
  }

  ExprPtr parse_or() {
    ExprPtr left = parse_and();
    while (is_name("or")) {
      int line = cur().line;
      next();
      left = measured(std::make_unique<LogicExpr>(ExprKind::Or, line, std::move(left), parse_and()));
    }
    return left;
  }

  ExprPtr parse_and() {
    ExprPtr left = parse_not();
    while (is_name("and")) {
      int line = cur().line;
      next();
      left = measured(std::make_unique<LogicExpr>(ExprKind::And, line, std::move(left), parse_not()));
    }
    return left;
  }

  // Sits above the comparisons, so "not a == b" negates the whole comparison. Each repeated "not"
  // recurses, which is why it counts towards the nesting limit.
  ExprPtr parse_not() {
    if (is_name("not")) {
      int line = cur().line;
      next();
      Nest nest(*this, line, "expression");
      return measured(std::make_unique<UnaryExpr>(ExprKind::Not, line, parse_not()));
    }
    return parse_compare();
  }

  // A chain becomes one node instead of nested ones: a < b < c is stored as first a with rest (Lt,
  // b), (Lt, c). Each operand appears once in the tree, even though b takes part in two
  // comparisons.
  ExprPtr parse_compare() {
    int line = cur().line;
    ExprPtr first = parse_math1();
    std::unique_ptr<CompareExpr> cmp;
    for (;;) {
      CmpOp op;
      if (is_op("==")) op = CmpOp::Eq;
      else if (is_op("!=")) op = CmpOp::Ne;
      else if (is_op("<")) op = CmpOp::Lt;
      else if (is_op("<=")) op = CmpOp::Le;
      else if (is_op(">")) op = CmpOp::Gt;
      else if (is_op(">=")) op = CmpOp::Ge;
      else if (is_name("in")) op = CmpOp::In;
      else if (is_name("not") && peek().type == Tok::Name && peek().text == "in") {
        // Skips the "not"; the shared next() below then skips the "in". A "not" without "in" after
        // it ends the comparison unconsumed.
        next();
        op = CmpOp::NotIn;
      } else {
        break;
      }
      next();
      if (!cmp) {
        cmp = std::make_unique<CompareExpr>(line);
        cmp->first = std::move(first);
      }
      cmp->rest.emplace_back(op, parse_math1());
    }
    if (cmp) return measured(std::move(cmp));
    return first;
  }

  // Looping instead of recursing on the right groups to the left: 5 - 3 - 1 becomes (5 - 3) - 1,
  // which is 1 and not 3.
  ExprPtr parse_math1() {
    ExprPtr left = parse_concat();
    while (is_op("+") || is_op("-")) {
      BinOp op = is_op("+") ? BinOp::Add : BinOp::Sub;
      int line = cur().line;
      next();
      left = measured(std::make_unique<BinaryExpr>(line, op, std::move(left), parse_concat()));
    }
    return left;
  }

  // Collects all operands in one flat node, so a long chain of "~" adds a single level of depth.
  // It binds tighter than +, so a + b ~ c is a + (b ~ c).
  ExprPtr parse_concat() {
    int line = cur().line;
    ExprPtr first = parse_math2();
    if (!is_op("~")) return first;
    auto c = std::make_unique<ConcatExpr>(line);
    c->parts.push_back(std::move(first));
    while (accept_op("~")) c->parts.push_back(parse_math2());
    return measured(std::move(c));
  }

  // The four operators share one level and group to the left: 7 // 2 * 2 is (7 // 2) * 2.
  ExprPtr parse_math2() {
    ExprPtr left = parse_pow();
    for (;;) {
      BinOp op;
      if (is_op("*")) op = BinOp::Mul;
      else if (is_op("/")) op = BinOp::Div;
      else if (is_op("//")) op = BinOp::FloorDiv;
      else if (is_op("%")) op = BinOp::Mod;
      else break;
      int line = cur().line;
      next();
      left = measured(std::make_unique<BinaryExpr>(line, op, std::move(left), parse_pow()));
    }
    return left;
  }

  // Groups to the left as Jinja does, unlike Python: 2 ** 3 ** 2 becomes (2 ** 3) ** 2.
  ExprPtr parse_pow() {
    ExprPtr left = parse_unary();
    while (is_op("**")) {
      int line = cur().line;
      next();
      // Where a minus stands when the power is not known before the rendering is the
      // renderer's to decide (Renderer::power).
      left = measured(std::make_unique<BinaryExpr>(line, BinOp::Pow, std::move(left), parse_unary()));
    }
    return left;
  }

  // The recursive calls pass false so that filters and tests wait for the outermost sign: -x|abs
  // is the filter applied to -x, not the negated result of x|abs. Attributes and subscripts still
  // bind tighter, so -x.y negates x.y.
  ExprPtr parse_unary(bool with_filter = true) {
    int line = cur().line;
    ExprPtr node;
    if (accept_op("-")) {
      Nest nest(*this, line, "expression");
      node = measured(std::make_unique<UnaryExpr>(ExprKind::Neg, line, parse_unary(false)));
    } else if (accept_op("+")) {
      Nest nest(*this, line, "expression");
      node = measured(std::make_unique<UnaryExpr>(ExprKind::Pos, line, parse_unary(false)));
    } else {
      node = parse_primary();
    }
    node = parse_postfix(std::move(node));
    if (with_filter) node = parse_filter_expr(std::move(node));
    return node;
  }

  // Turns a list made up of constants into one constant, so [1, 2] is a single ConstExpr while [1,
  // x] stays a ListExpr. An empty list folds as well.
  ExprPtr fold_list(std::unique_ptr<ListExpr> list) {
    list = measured(std::move(list));
    for (const auto& item : list->items)
      if (item->kind != ExprKind::Const) return list;
    Json array = Json::array();
    // Moves the values out of the items, which is fine only because every item was found to be
    // constant and the list is dropped afterwards.
    for (auto& item : list->items) array.push_back(std::move(static_cast<ConstExpr&>(*item).value));
    auto folded = std::make_unique<ConstExpr>(list->line, std::move(array));
    // Keeps the list's measured depth, so folding doesn't let nested literals slip under the
    // nesting limit of the expressions around them.
    folded->depth = list->depth;
    return folded;
  }

  ExprPtr parse_primary() {
    const Token& t = cur();
    int line = t.line;
    switch (t.type) {
      case Tok::Name: {
        std::string n = t.text;
        next();
        // These words become constants here, in both spellings, and so can never be read as
        // variables of those names.
        if (n == "true" || n == "True") return std::make_unique<ConstExpr>(line, true);
        if (n == "false" || n == "False") return std::make_unique<ConstExpr>(line, false);
        if (n == "none" || n == "None") return std::make_unique<ConstExpr>(line, nullptr);
        // Flags the innermost macro only. A name after a dot or before "=" in an argument list
        // doesn't pass through here, so x.varargs sets nothing.
        if (!macros_.empty() && n == "varargs") macros_.back()->uses_varargs = true;
        if (!macros_.empty() && n == "kwargs") macros_.back()->uses_kwargs = true;
        return std::make_unique<NameExpr>(line, std::move(n));
      }
      case Tok::String: {
        std::string s = t.text;
        next();
        // Adjacent string literals are joined as in Python: "a" "b" is the constant "ab".
        while (cur().type == Tok::String) {
          s += cur().text;
          next();
        }
        return std::make_unique<ConstExpr>(line, std::move(s));
      }
      case Tok::Int: {
        auto e = std::make_unique<ConstExpr>(line, t.int_value);
        next();
        return e;
      }
      case Tok::Float: {
        auto e = std::make_unique<ConstExpr>(line, t.float_value);
        next();
        return e;
      }
      case Tok::Op:
        // The comma makes the tuple, not the parentheses: (x) returns x itself with no node of its
        // own, (x,) is a list of one, and () is an empty list.
        if (accept_op("(")) {
          if (accept_op(")")) return std::make_unique<ConstExpr>(line, Json::array());
          ExprPtr e = parse_expression();
          if (is_op(",")) {
            auto list = std::make_unique<ListExpr>(line);
            list->items.push_back(std::move(e));
            while (accept_op(",")) {
              if (is_op(")")) break;
              list->items.push_back(parse_expression());
            }
            expect_op(")");
            return fold_list(std::move(list));
          }
          expect_op(")");
          return e;
        }
        if (accept_op("[")) {
          auto list = std::make_unique<ListExpr>(line);
          while (!accept_op("]")) {
            if (!list->items.empty()) expect_op(",");
            // Allows a trailing comma, as in [1, 2,]. A lone comma still fails, because with no
            // items yet an expression is expected.
            if (accept_op("]")) break;
            list->items.push_back(parse_expression());
          }
          return fold_list(std::move(list));
        }
        if (accept_op("{")) {
          auto dict = std::make_unique<DictExpr>(line);
          while (!accept_op("}")) {
            if (!dict->items.empty()) expect_op(",");
            if (accept_op("}")) break;
            ExprPtr key = parse_expression();
            expect_op(":");
            dict->items.emplace_back(std::move(key), parse_expression());
          }
          // Dicts are not folded, even when every key and value is constant; they stay a DictExpr.
          return measured(std::move(dict));
        }
        unexpected();
      default:
        unexpected();
    }
  }

  // Each step wraps the node built so far, so a.b[0](c) is a call on an item of an attribute of a.
  ExprPtr parse_postfix(ExprPtr node) {
    for (;;) {
      int line = cur().line;
      if (accept_op(".")) {
        if (cur().type == Tok::Name) {
          node = measured(std::make_unique<AttrExpr>(line, std::move(node), cur().text));
          next();
        } else if (cur().type == Tok::Int) {
          // A number after a dot is a subscript with an integer key: x.0 gives the same node as
          // x[0].
          node = measured(std::make_unique<ItemExpr>(line, std::move(node), std::make_unique<ConstExpr>(line, cur().int_value)));
          next();
        } else {
          fail("expected a name or number after '.', got " + describe(cur()));
        }
      } else if (accept_op("[")) {
        // Start, stop and step, each left null when omitted: x[1:] has only a, x[::2] only c, x[:]
        // none. Without a colon, a is the plain subscript.
        ExprPtr a, b, c;
        bool slice = false;
        if (is_op("]")) {
          // x[] subscripts with the empty tuple, a list here.
          a = fold_list(std::make_unique<ListExpr>(line));
        } else if (!is_op(":")) {
          a = parse_expression();
        }
        if (accept_op(":")) {
          slice = true;
          if (!is_op("]") && !is_op(":")) b = parse_expression();
          if (accept_op(":") && !is_op("]")) c = parse_expression();
        } else if (is_op(",")) {
          // x[a, b] subscripts with the tuple (a, b), a list here.
          auto list = std::make_unique<ListExpr>(line);
          list->items.push_back(std::move(a));
          while (accept_op(",")) list->items.push_back(parse_expression());
          a = fold_list(std::move(list));
        }
        expect_op("]");
        if (slice) {
          auto s = std::make_unique<SliceExpr>(line);
          s->object = std::move(node);
          s->start = std::move(a);
          s->stop = std::move(b);
          s->step = std::move(c);
          node = measured(std::move(s));
        } else {
          node = measured(std::make_unique<ItemExpr>(line, std::move(node), std::move(a)));
        }
      } else if (is_op("(")) {
        node = parse_call(std::move(node));
      } else {
        return node;
      }
    }
  }

  std::vector<Arg> parse_args() {
    expect_op("(");
    std::vector<Arg> args;
    bool keyword = false;
    for (;;) {
      if (accept_op(")")) break;
      Arg a;
      // The one place where a second token must be read to decide: a name followed by "=" starts a
      // keyword argument, any other name starts an expression. Comparison isn't caught, since "=="
      // is an operator text of its own.
      if (cur().type == Tok::Name && peek().type == Tok::Op && peek().text == "=") {
        a.name = cur().text;
        next();
        next();
        keyword = true;
      } else if (keyword) {
        // Once a keyword argument was seen, only further ones may follow: f(1, b=2) is accepted,
        // f(b=2, 1) is not.
        fail("positional argument follows keyword argument");
      }
      a.value = parse_expression();
      args.push_back(std::move(a));
      if (!accept_op(",")) {
        expect_op(")");
        break;
      }
    }
    return args;
  }

  ExprPtr parse_call(ExprPtr callee) {
    auto c = std::make_unique<CallExpr>(cur().line);
    c->callee = std::move(callee);
    c->args = parse_args();
    return measured(std::move(c));
  }

  // Also used for filter blocks, where the operand is null. The name may be dotted, so in x|a.b
  // the filter is called "a.b" and no attribute is read from the result.
  std::unique_ptr<FilterExpr> parse_filter_call(ExprPtr operand) {
    auto f = std::make_unique<FilterExpr>(cur().line);
    f->operand = std::move(operand);
    f->name = name();
    while (accept_op(".")) f->name += "." + name();
    if (is_op("(")) f->args = parse_args();
    f->builtin = find_filter(f->name);
    // An unknown filter fails at parse time, even in a branch that would never be rendered. When
    // only the callback knows the name, builtin stays null. The callback itself may be empty,
    // hence the check before calling it.
    if (!f->builtin && !(has_filter_ && has_filter_(f->name))) fail_at("no filter named '" + f->name + "'", f->line);
    return measured(std::move(f));
  }

  // Applies from left to right: x|a|b is b applied to the result of a. A "(" after a completed
  // filter or test calls its result, because the argument list was already consumed.
  ExprPtr parse_filter_expr(ExprPtr node) {
    for (;;) {
      if (accept_op("|")) {
        node = parse_filter_call(std::move(node));
      } else if (is_name("is")) {
        int line = cur().line;
        next();
        bool negated = accept_name("not");
        auto t = std::make_unique<TestExpr>(line);
        t->operand = std::move(node);
        // The test's name is read directly and not as an expression, so "x is none" finds a test
        // called none instead of the constant.
        t->name = name();
        while (accept_op(".")) t->name += "." + name();
        if (is_op("(")) {
          t->args = parse_args();
        } else if ((cur().type == Tok::Name || cur().type == Tok::String || cur().type == Tok::Int ||
                    cur().type == Tok::Float || is_op("(") || is_op("[") || is_op("{")) &&
                   !is_name("else") && !is_name("or") && !is_name("and")) {
          // Without this check the second "is" in "x is a is b" would be read as a variable passed
          // to the test a.
          if (is_name("is")) fail("tests cannot be chained with 'is'");
          Arg a;
          // Takes just a primary with its postfixes, so in "x is divisibleby 3 + 1" the argument
          // is 3 and the addition applies to the outcome of the test.
          a.value = parse_postfix(parse_primary());
          t->args.push_back(std::move(a));
        }
        t->builtin = find_test(t->name);
        if (!t->builtin) fail_at("no test named '" + t->name + "'", line);
        node = measured(std::move(t));
        // "is not" is the plain test wrapped in Not, so tests need no negated form of their own.
        if (negated) node = measured(std::make_unique<UnaryExpr>(ExprKind::Not, line, std::move(node)));
      } else if (is_op("(")) {
        node = parse_call(std::move(node));
      } else {
        return node;
      }
    }
  }

  std::vector<Token> toks_;
  std::size_t i_ = 0;
  // Non-owning: the nodes belong to the statements still being built in parse_macro and
  // parse_call_block, which push and pop in pairs.
  std::vector<MacroStmt*> macros_;  // macros whose body is being parsed, innermost last
  int nesting_ = 0;
  Template& t_;
  const std::function<bool(std::string_view)>& has_filter_;
};

}  // namespace

std::unique_ptr<Template> parse(std::string_view source, std::string name, bool autoescape,
                                const std::function<bool(std::string_view)>& has_filter) {
  auto t = std::make_unique<Template>();
  // The name has to be set before tokenizing and parsing, since error locations are built from it.
  t->name = std::move(name);
  t->autoescape = autoescape;
  Parser(tokenize(source, t->name), *t, has_filter).run();
  // Must follow run(), as it needs the complete tree: whether a name is known to an outer frame
  // can depend on statements after the loop or macro in question.
  Parser::mark_unset_first(*t);
  return t;
}

}  // namespace vx::templates::detail
