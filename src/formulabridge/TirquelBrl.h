/* Formula-variables bridge: the C interface of libtirquel.so.
 *
 * An outside formula evaluator asks for variables (V), concept amounts (C) and
 * employee custom fields (P) by name, and for the last error text
 * (VarsNo_DescUltErr). The library forwards each request to the function the
 * host registered with SetCallbacks and returns its result unchanged.
 *
 * Names, keys and field names are zero-terminated strings in Windows-1252.
 * The error buffer is caller-owned and must hold TIRQUEL_MAX_ERROR bytes; the
 * provider cuts longer texts to TIRQUEL_MAX_ERROR - 1 bytes plus the zero.
 * Until SetCallbacks has run, V, C and P return 0 and VarsNo_DescUltErr
 * returns false without touching the buffer. */
#ifndef BRL_FORMULABRIDGE_TIRQUELBRL_H
#define BRL_FORMULABRIDGE_TIRQUELBRL_H

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

/* Size of the error buffer, terminating zero included. */
#define TIRQUEL_MAX_ERROR 1024

typedef double (*TirquelCallbackV)(const char* Nombre);
typedef double (*TirquelCallbackC)(const char* Clave);
typedef double (*TirquelCallbackP)(const char* NombreCampo);
typedef bool (*TirquelCallbackDescUltErr)(char* Buffer);

#if defined(BRL_TIRQUEL_BUILD)
#define TIRQUEL_API __attribute__((visibility("default")))
#else
#define TIRQUEL_API
#endif

TIRQUEL_API void SetCallbacks(TirquelCallbackV FuncV, TirquelCallbackC FuncC, TirquelCallbackP FuncP,
                              TirquelCallbackDescUltErr FuncDescUltErr);
TIRQUEL_API double V(const char* Nombre);
TIRQUEL_API double C(const char* Clave);
TIRQUEL_API double P(const char* NombreCampo);
TIRQUEL_API bool VarsNo_DescUltErr(char* Buffer);

#ifdef __cplusplus
}
#endif

#endif
