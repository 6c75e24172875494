// Texts in the order a reader of a language expects: ICU's collation for the language ("tr":
// Turkish rules, so "Çanakkale" comes after "Cide" and "İzmir" after "Iğdır"; "en" and others:
// the root order). Equal texts under the collation keep their code-point order, so the order
// is total and the same on every run.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::text {

class Collation {
 public:
  explicit Collation(std::string_view lang);
  ~Collation();
  Collation(Collation&&) noexcept;
  Collation& operator=(Collation&&) noexcept;

  // True when `a` sorts before `b` (UTF-8 texts).
  bool less(std::string_view a, std::string_view b) const;
  bool operator()(std::string_view a, std::string_view b) const { return less(a, b); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sorts `values` in place by the language's collation.
void sort_for_language(std::vector<std::string>& values, std::string_view lang);

}  // namespace vx::text
