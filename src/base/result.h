// A value or a failure reason, the error-as-value type of the whole decoder core.
//
// The member names follow std::expected so the type can be swapped for it once
// every compiler the project builds with (the fuzz build uses clang) ships it.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace unwoff2 {

template <class E>
struct Fail {
  E reason;
};

template <class E>
Fail(E) -> Fail<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  Result(Fail<F> f) : v_(std::in_place_index<1>, E(std::move(f.reason))) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return *std::get_if<0>(&v_); }
  const T& value() const& { assert(has_value()); return *std::get_if<0>(&v_); }
  T&& value() && { assert(has_value()); return std::move(*std::get_if<0>(&v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { assert(!has_value()); return *std::get_if<1>(&v_); }
  E&& error() && { assert(!has_value()); return std::move(*std::get_if<1>(&v_)); }

 private:
  std::variant<T, E> v_;
};

// Result<void, E>: success carries nothing.
struct Ok {};

template <class E>
using Status = Result<Ok, E>;

}  // namespace unwoff2
