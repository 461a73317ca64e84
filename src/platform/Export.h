// Visibility of exported interfaces: everything else in a library stays hidden.
#pragma once

#define LUNOQ_API __attribute__((visibility("default")))
#ifdef __cplusplus
#define LUNOQ_EXPORT extern "C" LUNOQ_API
#else
#define LUNOQ_EXPORT LUNOQ_API
#endif

// One entry of an export list, X(name, result, (parameters)), as a declaration.
#define LUNOQ_DECLARE_EXPORT(name, result, args) LUNOQ_EXPORT result name args;
