#include "foundation/c_locale.h"

locale_t GetCLocale() {
    // newlocale of "C" cannot fail for lack of locale files; the static
    // initialisation runs once even when several threads get here at once.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}
