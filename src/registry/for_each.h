// Preprocessor iteration over variadic lists, for generating code from the
// operation tables. Supports lists of up to 64 entries.
#pragma once

#define VELM_PARENS ()

#define VELM_EXPAND(...) VELM_EXPAND3(VELM_EXPAND3(VELM_EXPAND3(VELM_EXPAND3(__VA_ARGS__))))
#define VELM_EXPAND3(...) VELM_EXPAND2(VELM_EXPAND2(VELM_EXPAND2(VELM_EXPAND2(__VA_ARGS__))))
#define VELM_EXPAND2(...) VELM_EXPAND1(VELM_EXPAND1(VELM_EXPAND1(VELM_EXPAND1(__VA_ARGS__))))
#define VELM_EXPAND1(...) __VA_ARGS__

// VELM_FOR_EACH(m, a, b, c) -> m(a) m(b) m(c)
#define VELM_FOR_EACH(macro, ...) __VA_OPT__(VELM_EXPAND(VELM_FOR_EACH_STEP(macro, __VA_ARGS__)))
#define VELM_FOR_EACH_STEP(macro, first, ...) \
  macro(first) __VA_OPT__(VELM_FOR_EACH_AGAIN VELM_PARENS(macro, __VA_ARGS__))
#define VELM_FOR_EACH_AGAIN() VELM_FOR_EACH_STEP

// VELM_FOR_EACH_COMMA(m, a, b, c) -> m(a), m(b), m(c)
#define VELM_FOR_EACH_COMMA(macro, ...) __VA_OPT__(VELM_EXPAND(VELM_FOR_EACH_COMMA_STEP(macro, __VA_ARGS__)))
#define VELM_FOR_EACH_COMMA_STEP(macro, first, ...) \
  macro(first) __VA_OPT__(, VELM_FOR_EACH_COMMA_AGAIN VELM_PARENS(macro, __VA_ARGS__))
#define VELM_FOR_EACH_COMMA_AGAIN() VELM_FOR_EACH_COMMA_STEP
