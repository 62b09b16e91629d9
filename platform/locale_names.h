#pragma once
// Locale names at the C runtime boundary.
//
// Catalogues name their number locale the Windows way ("German_Germany",
// "German_Germany.1252", "deu", "de-DE"); glibc knows "de_DE.UTF-8". The
// program opens locales per thread (newlocale, uselocale) and never installs
// one process-wide.

#include <locale.h>
#include <string>
#include <string_view>

namespace platform {

// The glibc name for a Windows or BCP-47 locale name: "German_Germany" and
// "German_Germany.1252" give "de_DE.UTF-8", "de-DE" gives "de_DE.UTF-8",
// "German" alone gives the language's main country. Names that are already
// in the glibc form ("de_DE", "de_DE.UTF-8", "C", "POSIX") come back with
// ".UTF-8" added when they carry no code set. The empty text for a name that
// is not recognised.
std::string MapLocaleName(std::string_view name);

// A new locale object for the name: first the name as it stands, then its
// mapped glibc name. Null when neither is installed; the caller frees it.
locale_t OpenLocale(std::string_view name);

// The calling thread's own locale (uselocale): sets one category (LC_ALL,
// LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME ...) to the locale
// of the name, as it stands or mapped (MapLocaleName). Other threads and the
// process-wide locale stay as they are. False when the name is not
// installed or the category unknown; nothing changes then.
bool SetThreadLocale(int category, std::string_view name);

// The name of a category of the calling thread's locale, as the C library's
// setlocale query gives it (for LC_ALL one name when every category has the
// same, else "LC_CTYPE=...;LC_NUMERIC=...;...").
std::string ThreadLocaleName(int category);

// The decimal separator of a locale object: the first byte of its radix
// character when that is one ASCII byte, else '.'.
char LocaleDecimalSeparator(locale_t locale);

} // namespace platform
