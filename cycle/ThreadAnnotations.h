#pragma once
// Happens-before edges that ThreadSanitizer cannot see because they pass through the GUI
// toolkit's own (uninstrumented) locks; no-ops in every other build.

#if defined(__SANITIZE_THREAD__)
#define VX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VX_TSAN 1
#endif
#endif

#ifdef VX_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define VX_HAPPENS_BEFORE(address) __tsan_release(static_cast<void*>(address))
#define VX_HAPPENS_AFTER(address) __tsan_acquire(static_cast<void*>(address))
#else
#define VX_HAPPENS_BEFORE(address) static_cast<void>(address)
#define VX_HAPPENS_AFTER(address) static_cast<void>(address)
#endif
