// Whether the build runs under AddressSanitizer or ThreadSanitizer, for the
// tests that cap the address space (the sanitizers reserve far more than any
// cap leaves). GCC says so with __SANITIZE_ADDRESS__/__SANITIZE_THREAD__,
// clang with __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CREDIARIO_SOB_SANITIZADOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CREDIARIO_SOB_SANITIZADOR 1
#endif
#endif
#ifndef CREDIARIO_SOB_SANITIZADOR
#define CREDIARIO_SOB_SANITIZADOR 0
#endif
