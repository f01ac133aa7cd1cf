// Attribute URLs made absolute against a base, at any length.
#pragma once

// The URL (NULL taken as "") trimmed of surrounding blanks, tabs, CR and LF
// and made absolute against the base, as the runtime's URL_Resolve does but
// never cut to a fixed length. A new string (MEM_Free it); NULL when memory
// runs out.
char *HTML_ResolveURL(const char *url, const char *base);
