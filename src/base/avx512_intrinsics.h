// <immintrin.h> for the AVX-512 loops. GCC 12's AVX-512 headers build some
// results from deliberately undefined vectors, which its own
// uninitialized-use warnings then report inside the headers.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
