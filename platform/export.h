// The one mark of an entry point a module of the package exports: C linkage,
// and visible from a library built with hidden visibility. Everything
// unmarked stays inside its library.
#pragma once

#define KLM71_EXPORT extern "C" __attribute__((visibility("default")))
