#pragma once
// What an operation that a caller must handle returns: its value, or the text of its error,
// written for the user (it names the path, the address or the option, and the reason).

#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace vx {

// The error side, so that `return TError{text};` reads as what it is.
struct TError {
  QString Text;
};

template <typename T>
class [[nodiscard]] TResult {
 public:
  TResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}       // NOLINT: implicit
  TResult(TError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool Ok() const { return state_.index() == 0; }
  explicit operator bool() const { return Ok(); }

  T& Value() & { return std::get<0>(state_); }
  const T& Value() const& { return std::get<0>(state_); }
  T&& Value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }
  T& operator*() & { return Value(); }
  const T& operator*() const& { return Value(); }

  const QString& Error() const { return std::get<1>(state_).Text; }

 private:
  std::variant<T, TError> state_;
};

// An operation with nothing to return but success.
template <>
class [[nodiscard]] TResult<void> {
 public:
  TResult() = default;
  TResult(TError error) : error_(std::move(error.Text)) {}  // NOLINT: implicit

  bool Ok() const { return !error_; }
  explicit operator bool() const { return Ok(); }
  const QString& Error() const { return *error_; }

 private:
  std::optional<QString> error_;
};

}  // namespace vx
