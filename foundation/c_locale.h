// The "C" locale for conversions whose text form is fixed (stored numbers,
// printf conversions), whatever locale the calling thread has selected.
#pragma once

#include <clocale>
#include <locale.h>

// The process-wide "C" locale object, created once on first use.
locale_t GetCLocale();

// Selects the "C" locale for the current thread while it lives, so that
// snprintf and strtod use '.' as decimal point; restores the thread's
// previous locale afterwards.
class CLocaleScope {
public:
    CLocaleScope() : m_previous(uselocale(GetCLocale())) {}
    ~CLocaleScope() { uselocale(m_previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous;
};
