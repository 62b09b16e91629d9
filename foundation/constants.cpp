/*
 * Holds shared strings as function-local statics, built on first call, so static initialisers
 * elsewhere can use them in whatever order they run.
 */
#include "foundation/constants.h"

const CNorqString& QVEmptyString() {
    static const CNorqString empty;
    return empty;
}

const CNorqString& QVEmptyString2() {
    static const CNorqString empty;
    return empty;
}

CNorqString& ConfigValueKey() {
    static CNorqString key;
    return key;
}

const CNorqString& GetConfigValueKey() {
    CNorqString& key = ConfigValueKey();
    if (key.empty())
        key = QVK_VALUE;
    return key;
}
