/*
 * Gives MFC_API default symbol visibility while MFC_STANDIN_BUILD is defined; otherwise it is
 * empty.
 */
#pragma once
#ifdef MFC_STANDIN_BUILD
#define MFC_API __attribute__((visibility("default")))
#else
#define MFC_API
#endif
