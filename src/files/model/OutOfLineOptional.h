// An optional value kept on the heap: a pointer's size when empty, for a record's fields that
// most records never set. A folder of a million entries makes a million records; a std::optional
// of a URL, a list or a text inside each would cost its full size in every one of them.
//
// It reads and writes like the std::optional it stands for (has_value, *, ->, value_or, = value,
// = std::nullopt, reset, comparison with a value or with nullopt) and copies its value when copied.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <utility>

namespace korvale {

template <typename T>
class OutOfLineOptional {
 public:
  // Converts from and to its value and std::optional implicitly, as std::optional does.
  OutOfLineOptional() = default;
  OutOfLineOptional(std::nullopt_t) {}
  OutOfLineOptional(const T& value) : value_(std::make_unique<T>(value)) {}
  OutOfLineOptional(T&& value) : value_(std::make_unique<T>(std::move(value))) {}
  OutOfLineOptional(const std::optional<T>& value) : value_(value ? std::make_unique<T>(*value) : nullptr) {}
  OutOfLineOptional(std::optional<T>&& value) : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
  OutOfLineOptional(const OutOfLineOptional& other) : value_(other ? std::make_unique<T>(*other) : nullptr) {}
  OutOfLineOptional(OutOfLineOptional&&) noexcept = default;
  OutOfLineOptional& operator=(const OutOfLineOptional& other) {
    if (this != &other) value_ = other ? std::make_unique<T>(*other) : nullptr;
    return *this;
  }
  OutOfLineOptional& operator=(OutOfLineOptional&&) noexcept = default;
  OutOfLineOptional& operator=(std::nullopt_t) {
    value_.reset();
    return *this;
  }
  OutOfLineOptional& operator=(const T& value) {
    emplace(value);
    return *this;
  }
  OutOfLineOptional& operator=(T&& value) {
    emplace(std::move(value));
    return *this;
  }
  OutOfLineOptional& operator=(const std::optional<T>& value) {
    if (value)
      emplace(*value);
    else
      reset();
    return *this;
  }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }
  const T& value() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  template <typename U>
  T value_or(U&& fallback) const {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }
  template <typename... Args>
  T& emplace(Args&&... args) {
    // A value in place already is assigned to, so that references into it stay as they are.
    if (value_) {
      *value_ = T(std::forward<Args>(args)...);
    } else {
      value_ = std::make_unique<T>(std::forward<Args>(args)...);
    }
    return *value_;
  }
  void reset() { value_.reset(); }

  std::optional<T> toOptional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }
  operator std::optional<T>() const { return toOptional(); }

  friend bool operator==(const OutOfLineOptional& a, std::nullopt_t) { return !a; }
  friend bool operator==(const OutOfLineOptional& a, const std::optional<T>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
  }
  friend bool operator==(const OutOfLineOptional& a, const OutOfLineOptional& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
  }
  // A value, or anything T compares with (a text literal for a QString): a template, so that it is
  // taken as it is rather than converted to an optional first.
  template <typename U>
  requires(!std::same_as<U, std::optional<T>> && !std::same_as<U, OutOfLineOptional> &&
           !std::same_as<U, std::nullopt_t>) friend bool
  operator==(const OutOfLineOptional& a, const U& b) {
    return a && *a == b;
  }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace korvale
