/*
 * Turns texts with "$" references into store paths or into the values they point to. Both main
 * functions try the fully enclosed form first and the name-plus-rest form second, so a text that
 * ends in "$" never reaches the second form. ReferenceToStoragePath yields a path, while
 * ResolveStoreReference replaces the text by stored content and can then translate it. The
 * overloads without a store argument work on the global store.
 */
#include "foundation/store_reference.h"

#include "foundation/app_services.h"
#include "foundation/key_path.h"
#include "foundation/store.h"

namespace {

// The parts of "$SECTION.KEY$": true for a text that begins and ends with
// "$" (and has room for both).
bool SplitSectionKey(const CNorqString& text, CNorqString& section, CNorqString& key) {
    if (text.size() < 2 || text.front() != '$' || text.back() != '$')
        return false;
    const CNorqString inner = text.substr(1, text.size() - 2);
    const size_t dot = inner.find('.');
    // Only the first dot splits: "$A.B.C$" gives section "A" and key "B.C", and "$A$" gives an
    // empty section and key "A".
    if (dot == CNorqString::npos) {
        section.clear();
        key = inner;
    } else {
        section = inner.substr(0, dot);
        key = inner.substr(dot + 1);
    }
    return true;
}

// The parts of "$NAME$rest": true for a text that begins with "$" and has a
// second "$".
bool SplitNameRest(const CNorqString& text, CNorqString& name, CNorqString& rest) {
    if (text.empty() || text.front() != '$')
        return false;
    const size_t close = text.find('$', 1);
    if (close == CNorqString::npos)
        return false;
    name = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    return true;
}

bool PathExists(CQVSStore& store, const CNorqString& path) {
    return store.Exists(QVSKeyList(path.c_str(), true));
}

} // namespace

void ReferenceToStoragePath(CQVSStore& store, const CNorqString& contextBase, CNorqString& out,
                            const CNorqString& basePath, const CNorqString& text) {
    if (text.empty()) {
        out = basePath;
        return;
    }
    CNorqString first, second;
    // This form alone uses contextBase, and the path is built without checking that it exists.
    if (SplitSectionKey(text, first, second)) {
        BuildStoragePath(contextBase, first, second, out);
        return;
    }
    if (SplitNameRest(text, first, second)) {
        CNorqString path;
        BuildStoragePath(basePath, first, "", path);
        CNorqString value;
        if (PathExists(store, path) && store.GetString(path, value)) {
            // The stored value takes the place of basePath: with "A.B" stored under X, "$X$.C"
            // becomes "A.B.C". When nothing can be read, the text is joined below as it stands,
            // "$" signs included.
            out = value + second;
            return;
        }
    }
    out = JoinStoragePath(basePath, text);
}

void ReferenceToStoragePath(const CNorqString& contextBase, CNorqString& out,
                            const CNorqString& basePath, const CNorqString& text) {
    ReferenceToStoragePath(GetGlobalStore(), contextBase, out, basePath, text);
}

void ResolveStoreReference(CQVSStore& store, CNorqString& text, const CNorqString& basePath,
                           bool translate, const CNorqString& language) {
    CNorqString first, second, path;
    if (SplitSectionKey(text, first, second)) {
        BuildStoragePath(basePath, first, second, path);
        if (PathExists(store, path)) {
            CNorqString value;
            store.GetString(path, value);
            text = value;
        }
    } else if (SplitNameRest(text, first, second)) {
        // Two lookups: the entry under IT supplies a name, and that name under basePath, with the
        // rest appended, supplies the text. Without the IT entry the text stays unchanged.
        BuildStoragePath(basePath, "IT", first, path);
        if (PathExists(store, path)) {
            CNorqString name, value;
            store.GetString(path, name);
            store.GetString(JoinStoragePath(basePath, name) + second, value);
            text = value;
        }
    }
    // The length tested is that of the resolved text, so 255 characters are still translated and
    // 256 are not. Plain texts and unresolved references pass through here too.
    if (translate && text.size() < 256) {
        CNorqString translated;
        CAppServices* app = GetApp();
        if (!language.empty())
            app->TranslateTo(translated, text, language);
        else
            app->Translate(translated, text, 0);
        text = translated;
    }
}

void ResolveStoreReference(CNorqString& text, const CNorqString& basePath, bool translate,
                           const CNorqString& language) {
    ResolveStoreReference(GetGlobalStore(), text, basePath, translate, language);
}
