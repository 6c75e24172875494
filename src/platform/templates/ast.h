// Internal: the parse tree of a template. Built once per template file and shared read-only by
// every rendering thread.
#pragma once

#include "platform/json/json.h"
#include "platform/templates/context.h"
#include "platform/templates/value.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vx::templates::detail {

class Renderer;
struct Args;

// Built-in filters and tests, resolved when the template is parsed.
using FilterFn = Value (*)(Renderer& r, Value&& value, Args& args);
using TestFn = bool (*)(Renderer& r, const Value& value, Args& args);

enum class ExprKind : std::uint8_t {
  Const, Name, Attr, Item, Slice, Call, Filter, Test, Neg, Pos, Binary, Compare, And, Or, Not,
  Cond, List, Dict, Concat,
};

struct Expr {
  Expr(ExprKind k, int l) : kind(k), line(l) {}
  virtual ~Expr() = default;
  ExprKind kind;
  int line;
  int depth = 1;  // levels of the tree below and including this node (bounded by the parser)
};
using ExprPtr = std::unique_ptr<Expr>;

struct ConstExpr : Expr {
  ConstExpr(int l, Json v) : Expr(ExprKind::Const, l), value(std::move(v)) {}
  Json value;
};

struct NameExpr : Expr {
  NameExpr(int l, std::string n) : Expr(ExprKind::Name, l), name(std::move(n)), hash(HashedName(name).hash) {}
  HashedName hashed() const { return HashedName(name, hash); }
  std::string name;
  std::size_t hash;  // of `name`, taken once
};

struct AttrExpr : Expr {
  AttrExpr(int l, ExprPtr o, std::string n)
      : Expr(ExprKind::Attr, l), object(std::move(o)), name(std::move(n)) {}
  ExprPtr object;
  std::string name;
};

struct ItemExpr : Expr {
  ItemExpr(int l, ExprPtr o, ExprPtr k) : Expr(ExprKind::Item, l), object(std::move(o)), key(std::move(k)) {}
  ExprPtr object;
  ExprPtr key;
};

struct SliceExpr : Expr {
  SliceExpr(int l) : Expr(ExprKind::Slice, l) {}
  ExprPtr object, start, stop, step;  // bounds may be null
};

// One argument of a call, filter or test; an empty name means positional.
struct Arg {
  std::string name;
  ExprPtr value;
};

// What a call of a lookup function with one text written in the template, as t('nav.brand'),
// found, by the generation of the function's data (LookupFunction::generation): every rendering
// of that generation finds the same, so the call is looked up once per template and generation
// (one slot each for two of them, a page's two languages). Each slot is a sequence lock: a
// reader takes what it holds only when no writer came in between, and a writer that finds
// another at work leaves the slot to it.
class KnownCallAnswers {
 public:
  const Json* find(std::uint64_t generation) const {
    const Slot& slot = slots_[generation & 1];
    const std::uint64_t before = slot.sequence.load(std::memory_order_acquire);
    if (before & 1) return nullptr;
    const std::uint64_t kept = slot.generation.load(std::memory_order_relaxed);
    const Json* value = slot.value.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.sequence.load(std::memory_order_relaxed) != before || kept != generation) return nullptr;
    return value;
  }
  void keep(std::uint64_t generation, const Json* value) const {
    Slot& slot = slots_[generation & 1];
    std::uint64_t before = slot.sequence.load(std::memory_order_relaxed);
    if ((before & 1) || !slot.sequence.compare_exchange_strong(before, before + 1, std::memory_order_acquire)) return;
    slot.generation.store(generation, std::memory_order_relaxed);
    slot.value.store(value, std::memory_order_relaxed);
    slot.sequence.store(before + 2, std::memory_order_release);
  }

 private:
  struct Slot {
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<std::uint64_t> generation{0};
    std::atomic<const Json*> value{nullptr};
  };
  mutable Slot slots_[2];
};

struct CallExpr : Expr {
  CallExpr(int l) : Expr(ExprKind::Call, l) {}
  ExprPtr callee;
  std::vector<Arg> args;
  KnownCallAnswers known;  // for a lookup function's call with one text
};

// What a filter gave for an operand made only of literals and known lookups (KnownCallAnswers)
// of one generation, as {'days': t('common.day_names')} | tojson: every rendering of that
// generation gives the same, so it is worked out once per template and generation. A few
// generations are kept (a page's two languages, a language file edited now and then); an answer,
// once kept, never changes, and past the last slot nothing more is kept.
class KnownFilterAnswers {
 public:
  const Json* find(std::uint64_t generation) const {
    for (const Slot& slot : slots_) {
      const std::uint64_t owner = slot.owner.load(std::memory_order_acquire);
      if (!owner) break;  // slots are taken in order
      if (owner == generation && slot.ready.load(std::memory_order_acquire)) return &slot.value;
    }
    return nullptr;
  }
  // The kept answer; nullptr when another rendering is keeping this generation's or every slot
  // is taken. A slot is taken for one generation only, so that renderings of the same one that
  // meet do not fill the others.
  const Json* keep(std::uint64_t generation, Json value) const {
    for (Slot& slot : slots_) {
      std::uint64_t owner = 0;
      if (slot.owner.compare_exchange_strong(owner, generation, std::memory_order_acq_rel)) {
        slot.value = std::move(value);
        slot.ready.store(true, std::memory_order_release);
        return &slot.value;
      }
      if (owner == generation) return nullptr;
    }
    return nullptr;
  }

 private:
  struct Slot {
    std::atomic<std::uint64_t> owner{0};  // the generation, once taken
    std::atomic<bool> ready{false};
    Json value;
  };
  mutable Slot slots_[4];
};

struct FilterExpr : Expr {
  FilterExpr(int l) : Expr(ExprKind::Filter, l) {}
  ExprPtr operand;  // null for the filters of a {% filter %} block
  std::string name;
  std::vector<Arg> args;
  FilterFn builtin = nullptr;
  KnownFilterAnswers known;  // for tojson over literals and known lookups
};

struct TestExpr : Expr {
  TestExpr(int l) : Expr(ExprKind::Test, l) {}
  ExprPtr operand;
  std::string name;
  std::vector<Arg> args;
  TestFn builtin = nullptr;
};

struct UnaryExpr : Expr {
  UnaryExpr(ExprKind k, int l, ExprPtr o) : Expr(k, l), operand(std::move(o)) {}
  ExprPtr operand;  // Neg, Pos, Not
};

enum class BinOp : std::uint8_t { Add, Sub, Mul, Div, FloorDiv, Mod, Pow };

struct BinaryExpr : Expr {
  BinaryExpr(int l, BinOp o, ExprPtr a, ExprPtr b)
      : Expr(ExprKind::Binary, l), op(o), left(std::move(a)), right(std::move(b)) {}
  BinOp op;
  ExprPtr left, right;
};

enum class CmpOp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge, In, NotIn };

struct CompareExpr : Expr {
  CompareExpr(int l) : Expr(ExprKind::Compare, l) {}
  ExprPtr first;
  std::vector<std::pair<CmpOp, ExprPtr>> rest;  // chained as in Python: a < b < c
};

struct LogicExpr : Expr {
  LogicExpr(ExprKind k, int l, ExprPtr a, ExprPtr b) : Expr(k, l), left(std::move(a)), right(std::move(b)) {}
  ExprPtr left, right;  // And, Or
};

struct CondExpr : Expr {
  CondExpr(int l) : Expr(ExprKind::Cond, l) {}
  ExprPtr cond, then, otherwise;  // otherwise may be null (undefined)
};

struct ListExpr : Expr {
  ListExpr(int l) : Expr(ExprKind::List, l) {}
  std::vector<ExprPtr> items;
};

struct DictExpr : Expr {
  DictExpr(int l) : Expr(ExprKind::Dict, l) {}
  std::vector<std::pair<ExprPtr, ExprPtr>> items;
};

struct ConcatExpr : Expr {
  ConcatExpr(int l) : Expr(ExprKind::Concat, l) {}
  std::vector<ExprPtr> parts;
};

enum class StmtKind : std::uint8_t {
  Text, Output, If, For, Set, SetBlock, Extends, Block, Include, Import, FromImport, Macro,
  CallBlock, With, FilterBlock,
};

// How deep expressions and tags may nest. Evaluation recurses once per level, so the bound keeps
// a template from exhausting the stack of the thread that renders it.
inline constexpr int kMaxNesting = 100;

struct Stmt {
  Stmt(StmtKind k, int l) : kind(k), line(l) {}
  virtual ~Stmt() = default;
  StmtKind kind;
  int line;
};
using StmtPtr = std::unique_ptr<Stmt>;
using Body = std::vector<StmtPtr>;

struct TextStmt : Stmt {
  TextStmt(int l, std::string t) : Stmt(StmtKind::Text, l), text(std::move(t)) {}
  std::string text;
};

struct OutputStmt : Stmt {
  OutputStmt(int l, ExprPtr e) : Stmt(StmtKind::Output, l), expr(std::move(e)) {}
  ExprPtr expr;
};

struct IfStmt : Stmt {
  IfStmt(int l) : Stmt(StmtKind::If, l) {}
  std::vector<std::pair<ExprPtr, Body>> branches;
  Body otherwise;
};

// Names assigned by for, set and with: one name, or several unpacked from a sequence.
struct Target {
  std::vector<std::string> names;
  bool unpack = false;
};

struct ForStmt : Stmt {
  ForStmt(int l) : Stmt(StmtKind::For, l) {}
  Target target;
  ExprPtr iter;
  ExprPtr filter;  // for x in xs if filter
  Body body, otherwise;
  std::vector<std::string> unset_first;  // names the body sets before reading: undefined until then
};

struct SetStmt : Stmt {
  SetStmt(StmtKind k, int l) : Stmt(k, l) {}  // Set or SetBlock
  Target target;
  std::string attr;  // {% set ns.attr = ... %}: target.names[0] is the namespace
  ExprPtr value;     // Set
  Body body;         // SetBlock
};

struct ExtendsStmt : Stmt {
  ExtendsStmt(int l) : Stmt(StmtKind::Extends, l) {}
  ExprPtr name;
};

struct BlockStmt : Stmt {
  BlockStmt(int l) : Stmt(StmtKind::Block, l) {}
  std::string name;
  Body body;
};

struct IncludeStmt : Stmt {
  IncludeStmt(int l) : Stmt(StmtKind::Include, l) {}
  ExprPtr name;  // a name or a list of names tried in turn
  bool ignore_missing = false;
  bool with_context = true;
};

struct ImportStmt : Stmt {
  ImportStmt(StmtKind k, int l) : Stmt(k, l) {}  // Import or FromImport
  ExprPtr name;
  std::string alias;                                        // Import
  std::vector<std::pair<std::string, std::string>> names;  // FromImport: name, bound as
  bool with_context = false;
};

struct MacroStmt : Stmt {
  MacroStmt(int l) : Stmt(StmtKind::Macro, l) {}
  std::string name;
  std::vector<std::string> params;
  std::vector<ExprPtr> defaults;  // one per parameter, null where none
  Body body;
  bool uses_varargs = false;  // the body names varargs: extra positional arguments are kept
  bool uses_kwargs = false;   // the body names kwargs: unknown keyword arguments are kept
  std::vector<std::string> unset_first;  // names the body sets before reading: undefined until then
};

struct CallBlockStmt : Stmt {
  CallBlockStmt(int l) : Stmt(StmtKind::CallBlock, l), caller(l) {}
  ExprPtr call;      // a CallExpr
  MacroStmt caller;  // the body, callable as caller(...)
};

struct WithStmt : Stmt {
  WithStmt(int l) : Stmt(StmtKind::With, l) {}
  std::vector<std::pair<std::string, ExprPtr>> assigns;
  Body body;
};

struct FilterBlockStmt : Stmt {
  FilterBlockStmt(int l) : Stmt(StmtKind::FilterBlock, l) {}
  std::vector<std::unique_ptr<FilterExpr>> filters;  // applied in order to the body's text
  Body body;
};

// One parsed template.
struct Template {
  std::string name;  // as loaded, e.g. "admin/users.html"
  bool autoescape = false;
  Body body;
  std::vector<std::string> unset_first;  // names the top level sets before reading: undefined until then
  std::unordered_map<std::string, const BlockStmt*> blocks;  // every block, nested ones too
  // Size of the largest output rendered so far, to reserve the buffer once.
  mutable std::atomic<std::size_t> size_hint{0};
};

}  // namespace vx::templates::detail
