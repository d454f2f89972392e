#pragma once
// Failures are values: every operation that can fail answers a Result whose error is the exact
// text the page receives.

#include <expected>
#include <string>
#include <utility>

#if !defined(__cpp_lib_expected)
#include "util/expected_fallback.hpp"  // clang-built fuzz targets
#endif

namespace zelt {

#if defined(__cpp_lib_expected)
namespace expected_impl = std;
#else
namespace expected_impl = fallback;
#endif

template <class T>
using Result = expected_impl::expected<T, std::string>;

// No value but success or an error text.
using Status = expected_impl::expected<void, std::string>;

inline expected_impl::unexpected<std::string> fail(std::string message) {
  return expected_impl::unexpected<std::string>(std::move(message));
}

// For work that goes on past a failure and answers the first: `first` keeps its failure, or
// takes `next`'s.
inline void keep_first_failure(Status& first, Status next) {
  if (first && !next) first = std::move(next);
}

}  // namespace zelt

// Evaluates a Result-valued expression; on error returns the error from the enclosing function.
#define ZELT_TRY_CONCAT_(a, b) a##b
#define ZELT_TRY_CONCAT(a, b) ZELT_TRY_CONCAT_(a, b)
#define ZELT_TRY_STATUS(expr)                                  \
  do {                                                         \
    auto zelt_try_r_ = (expr);                                 \
    if (!zelt_try_r_) return ::zelt::fail(std::move(zelt_try_r_.error())); \
  } while (0)
// ZELT_TRY(auto x, expr): binds the value of a successful Result to a new variable.
#define ZELT_TRY(decl, expr) ZELT_TRY_IMPL_(decl, expr, ZELT_TRY_CONCAT(zelt_try_tmp_, __LINE__))
#define ZELT_TRY_IMPL_(decl, expr, tmp)                     \
  auto tmp = (expr);                                        \
  if (!tmp) return ::zelt::fail(std::move(tmp.error()));    \
  decl = std::move(*tmp)
