// Which sanitizer, if any, the tests are built with: VANTOR_UNDER_ASAN
// (AddressSanitizer) and VANTOR_UNDER_TSAN (ThreadSanitizer), for the tests
// that cannot apply under one, by gcc's and clang's own marks.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VANTOR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTOR_UNDER_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VANTOR_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTOR_UNDER_TSAN 1
#endif
#endif
