// Visibility of exported interfaces: everything else in a library stays hidden.
#pragma once

#define LUNOQ_API __attribute__((visibility("default")))
#ifdef __cplusplus
#define LUNOQ_EXPORT extern "C" LUNOQ_API
#else
#define LUNOQ_EXPORT LUNOQ_API
#endif
