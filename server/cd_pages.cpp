// CD-mode page preparation: the stylesheet copy and the alias rewrite.
#include "server/cd_pages.h"

#include "foundation/file_utils.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "server/catalog_system.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Guards the table below for both its build and its reset; an empty table counts as not built yet.
std::mutex g_replacementsLock;
std::vector<std::pair<CNorqString, CNorqString>> g_replacements;

// Searches on behind the inserted text, so a replacement that contains the pattern is not expanded
// again: with "/a/" to "C:/a/", the text "/a/x" becomes "C:/a/x" and the search goes on at
// position 5. The flag is only ever raised here, so the caller starts it at false.
void ReplaceEvery(CNorqString& text, const CNorqString& what, const CNorqString& with,
                  bool* replaced = nullptr) {
    // An empty pattern matches at every position, so the loop would never end.
    if (what.empty())
        return;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
        if (replaced)
            *replaced = true;
    }
}

// The alias elements as they are now: name and path.
std::vector<std::pair<CNorqString, CNorqString>> Aliases() {
    std::vector<std::pair<CNorqString, CNorqString>> out;
    CQVSStore& store = GetGlobalStore();
    const int count = store.GetCount("CATALOG.ALIAS");
    for (int i = 0; i < count; ++i) {
        const CNorqString entry = CatalogEntryPath("CATALOG.ALIAS", i);
        if (entry.empty())
            continue;
        CNorqString name, path;
        store.GetString(entry + ".NAME", name);
        store.GetString(entry + ".PATH", path);
        out.emplace_back(name, path);
    }
    return out;
}

// Returns a copy, so the lock is not held while a page is rewritten. An alias "img" with the path
// "D:\cat" gives the patterns "/img/" and "/img\", both turned into "D:/cat/". Once the table is
// filled, alias changes show only after ResetAliasReplacements.
std::vector<std::pair<CNorqString, CNorqString>> Replacements() {
    std::lock_guard<std::mutex> hold(g_replacementsLock);
    if (g_replacements.empty()) {
        for (auto [name, path] : Aliases()) {
            std::replace(path.begin(), path.end(), '\\', '/');
            g_replacements.emplace_back("/" + name + "/", path + "/");
            g_replacements.emplace_back("/" + name + "\\", path + "/");
        }
    }
    return g_replacements;
}

} // namespace

void ResetAliasReplacements() {
    std::lock_guard<std::mutex> hold(g_replacementsLock);
    g_replacements.clear();
}

bool ReplaceAliases(const CNorqString& fileName) {
    if (fileName.empty())
        return false;
    const auto replacements = Replacements();
    FILE* in = OpenFileUtf8(fileName, "rb");
    if (!in) {
        Log() << "ReplaceAliases(" << fileName << "): cannot open the page\n";
        return false;
    }
    const CNorqString outName = fileName + "_";
    FILE* out = OpenFileUtf8(outName, "wb");
    if (!out) {
        std::fclose(in);
        Log() << "ReplaceAliases(" << fileName << "): cannot write " << outName << "\n";
        return false;
    }
    CQVSStore& store = GetGlobalStore();
    CNorqString encoding, port;
    store.GetString("CATALOG.ENCODING.SCREEN", encoding);
    store.GetString("CATALOG.PORT", port);
    bool bom = encoding.CompareNoCase("utf-8") == 0;
    const CNorqString pageUrl = "http://localhost:" + port + "/ulbrin.zuvo";
    const CNorqString formAction = "action=\"http://localhost:" + port + "/dralo.php\"";
    bool localDone = false;
    CNorqString line;
    int c = 0;
    bool ok = true;
    do {
        line.clear();
        while ((c = std::fgetc(in)) != EOF && c != '\n')
            line.push_back(static_cast<char>(c));
        // A file that ends in a line break stops here without an extra empty line, and an empty
        // file stays empty, without a mark.
        if (c == EOF && line.empty())
            break;
        if (bom) {
            bom = false;
            if (line.compare(0, 3, "\xEF\xBB\xBF") != 0)
                ok = ok && std::fwrite("\xEF\xBB\xBF", 1, 3, out) == 3;
        }
        // The two patterns are tried until a line has a hit; every occurrence of the found pattern
        // in that line is replaced, and later lines keep theirs. This runs before the aliases, so
        // an alias "ulbrin" also applies to the inserted "/ulbrin/ulbrin.php".
        if (!localDone) {
            ReplaceEvery(line, pageUrl, "/ulbrin/ulbrin.php", &localDone);
            if (!localDone)
                ReplaceEvery(line, formAction, "action=\"index.php\"", &localDone);
        }
        for (const auto& [from, to] : replacements)
            ReplaceEvery(line, from, to);
        line.push_back('\n');
        ok = ok && std::fwrite(line.data(), 1, line.size(), out) == line.size();
    } while (c != EOF);
    std::fclose(in);
    // The close stands first in the expression so that it runs even after a failed write; its
    // result also covers buffered data that could not be written.
    ok = std::fclose(out) == 0 && ok;
    // The page is replaced only by a complete rewrite.
    const CUtf8Conv outPath(outName.c_str()), pagePath(fileName.c_str());
    // After a failed write or close the test ends before the delete, so the old page is kept and
    // only the partial copy goes.
    if (!ok || DeleteFileUtf8(pagePath, false) != 0 || !MoveFileNoReplace(outPath, pagePath)) {
        DeleteFileUtf8(outPath, false);
        Log() << "ReplaceAliases(" << fileName << "): rewrite failed\n";
        return false;
    }
    return true;
}

void PrepareCdModeStylesheet() {
    CQVSStore& store = GetGlobalStore();
    if (store.Exists("CATALOG.STYLESHEETREPLACE_DONE"))
        return;
    CNorqString alias, file, temp;
    store.GetString("CATALOG.STYLESHEET.ALIAS", alias);
    store.GetString("CATALOG.STYLESHEET.FILE", file);
    store.GetString("CATALOG.HTMLTEMP", temp);
    const int count = store.GetCount("CATALOG.ALIAS");
    for (int i = 0; i < count; ++i) {
        const CNorqString entry = CatalogEntryPath("CATALOG.ALIAS", i);
        CNorqString name, path;
        store.GetString(entry + ".NAME", name);
        if (entry.empty() || name != alias)
            continue;
        store.GetString(entry + ".PATH", path);
        const CNorqString copy = temp + "/" + file;
        CopyFileUtf8(CUtf8Conv((path + "/" + file).c_str()), CUtf8Conv(copy.c_str()), false);
        // Changed only after the old path has served as the copy's source, and before
        // ReplaceAliases, so that a table first built there already holds the new folder.
        store.SetString(entry + ".PATH", temp);
        ReplaceAliases(copy);
    }
    // Set even when no alias matched. A second pass would find a matching alias already at the
    // temporary folder and copy the file onto itself.
    store.SetInt("CATALOG.STYLESHEETREPLACE_DONE", 1);
}
