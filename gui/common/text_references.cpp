// Texts of descriptions that refer to session data or name texts to
// translate.
#include "gui/common/text_references.h"

#include "foundation/app_services.h"
#include "foundation/key_path.h"
#include "foundation/store.h"

#include <vector>

namespace gui {

namespace {

// An empty language means the application's current one.
CNorqString Translated(const CNorqString& text, const CNorqString& language) {
    CNorqString out;
    if (language.empty())
        GetApp()->Translate(out, text, 1);
    else
        GetApp()->TranslateTo(out, text, language);
    return out;
}

} // namespace

// Works in place: the result is built in a local text and assigned at the end, since the segments
// come from the original.
void ResolveTextReferences(CNorqString& text, bool translateNames, const CNorqString& sessionPath,
                           bool translateValues, const CNorqString& language) {
    if (text.empty())
        return;
    if (text.front() != '$') {
        if (translateNames && text.size() < 256)
            text = Translated(text, language);
        return;
    }
    std::vector<CNorqString> segments;
    // Dropping the leading "$" puts the first reference at index 0, so even indexes are references
    // and odd ones literals. "$*.A$: $Name" gives "*.A", ": " and "Name": a store value, a literal
    // and a name to translate.
    CNorqString(text.substr(1)).Split('$', segments, true);
    CNorqString out;
    for (size_t i = 0; i < segments.size(); ++i) {
        const CNorqString& segment = segments[i];
        if (i % 2 == 1) {
            out += segment;
        } else if (segment.size() >= 2 && segment.compare(0, 2, "*.") == 0) {
            CNorqString value;
            // A path without a store text leaves the value as it was declared, empty.
            GetGlobalStore().GetString(JoinStoragePath(sessionPath, segment.substr(2)).c_str(),
                                       value);
            out += translateValues ? Translated(value, language) : value;
        } else {
            out += translateNames ? Translated(segment, language) : segment;
        }
    }
    text = out;
}

} // namespace gui
