/*
 * Maps paths written the Windows or the Linux way to names that exist on a case-sensitive file
 * system, and also builds full and canonical paths and matches wildcards. ResolvePath takes the
 * path as it stands when lstat finds it; otherwise WalkPath goes through the components and asks
 * FindNoCase for each one that isn't there under its exact name. Those lookups share one locked
 * cache of folder listings. FullPath folds dots as plain text, whereas CanonicalPath starts from
 * ResolvePath and follows symbolic links.
 */
#include "platform/paths.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <ctime>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// Works on A to Z only and ignores the locale, so the bytes of UTF-8 characters pass through
// unchanged.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool IsDriveLetterChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string LowerAsciiText(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

// The case-blind listing of one folder: each name in lower case to the
// first entry in byte order that has it.
struct FolderListing {
    // Device, inode and change time together identify what was read; Same() compares all three.
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    std::unordered_map<std::string, std::string> names;
    // The cache's m_clock at the last use; the listing with the smallest value is dropped first.
    uint64_t lastUse = 0;
};

// Listings of the folders looked up last, kept while a folder's change time
// stays the same. A listing is kept only when the folder had not changed for
// a while (kSettledNanoseconds) before it was read: file times come from a
// clock that advances in ticks of a few milliseconds, and a change in the
// same tick as the read could leave the time as it was.
class FolderListingCache {
public:
    static constexpr size_t kMaxFolders = 16;
    static constexpr int64_t kSettledNanoseconds = 100'000'000;

    std::string Find(const std::string& dir, const std::string& name) {
        // After a chdir "." is another folder under the same key; the device and inode check in
        // Same() notices that.
        const std::string path = dir.empty() ? "." : dir;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return {};
        const std::string key = LowerAsciiText(name);
        {
            // The lock covers the lookup but not the reading of a folder. Two threads may
            // therefore read the same folder at once, and the later one to store replaces the
            // other's listing.
            std::lock_guard<std::mutex> hold(m_lock);
            auto it = m_folders.find(path);
            if (it != m_folders.end() && Same(it->second, st)) {
                it->second.lastUse = ++m_clock;
                auto found = it->second.names.find(key);
                return found == it->second.names.end() ? std::string() : found->second;
            }
        }
        // Filled from the stat made before the read. If the folder changes during the read, its
        // time no longer agrees with the stored one and the next Find reads it again.
        FolderListing listing;
        listing.device = st.st_dev;
        listing.inode = st.st_ino;
        listing.modified = st.st_mtim;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (!Read(path, listing))
            return {};
        auto found = listing.names.find(key);
        std::string best = found == listing.names.end() ? std::string() : found->second;
        // For a change at 10.950 s and a clock at 11.020 s this is 1,000,000,000 - 930,000,000 =
        // 70,000,000 ns, below the limit: the answer is used but the listing isn't kept. A change
        // time in the future gives a negative value and isn't kept either.
        const int64_t settled =
            (static_cast<int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 +
            (now.tv_nsec - st.st_mtim.tv_nsec);
        if (settled > kSettledNanoseconds) {
            std::lock_guard<std::mutex> hold(m_lock);
            // Replacing the listing of a known path doesn't add a folder, so nothing is evicted
            // for it.
            if (m_folders.size() >= kMaxFolders && !m_folders.count(path)) {
                auto oldest = m_folders.begin();
                for (auto it = m_folders.begin(); it != m_folders.end(); ++it)
                    if (it->second.lastUse < oldest->second.lastUse)
                        oldest = it;
                m_folders.erase(oldest);
            }
            listing.lastUse = ++m_clock;
            m_folders[path] = std::move(listing);
        }
        return best;
    }

private:
    static bool Same(const FolderListing& l, const struct stat& st) {
        return l.device == st.st_dev && l.inode == st.st_ino &&
               l.modified.tv_sec == st.st_mtim.tv_sec && l.modified.tv_nsec == st.st_mtim.tv_nsec;
    }

    static bool Read(const std::string& path, FolderListing& listing) {
        DIR* d = opendir(path.c_str());
        if (!d)
            return false;
        while (dirent* e = readdir(d)) {
            std::string_view entry(e->d_name);
            if (entry == "." || entry == "..")
                continue;
            // operator[] creates an empty text for a new key. Keeping the smaller name makes the
            // result independent of readdir's order: of "Readme" and "README" the latter stays.
            std::string& best = listing.names[LowerAsciiText(entry)];
            if (best.empty() || entry < best)
                best = entry;
        }
        closedir(d);
        return true;
    }

    // Guards m_folders and m_clock.
    std::mutex m_lock;
    std::unordered_map<std::string, FolderListing> m_folders;
    uint64_t m_clock = 0;
};

// The entry of folder dir whose name equals name without regard to ASCII
// case; the first in byte order when several do, empty when none does.
std::string FindNoCase(const std::string& dir, const std::string& name) {
    // Never destroyed: destructors of other statics resolve paths at exit.
    static FolderListingCache& cache = *new FolderListingCache();
    return cache.Find(dir, name);
}

// Walks a path component by component and gives both its Linux form and its
// given form with each existing component in its stored case.
struct WalkedPath {
    // Keeps the drive letter and the separators as given; native drops the letter and uses '/'
    // only.
    std::string shown;
    std::string native;
};

WalkedPath WalkPath(std::string_view path) {
    WalkedPath w;
    size_t i = 0;
    if (HasDriveLetter(path)) {
        w.shown.append(path.substr(0, 2));
        i = 2;
    }
    if (i < path.size() && IsPathSeparator(path[i])) {
        w.shown += path[i];
        w.native += '/';
        ++i;
    }
    // Turns false at the first component without a match; from there on the rest is copied as
    // given, since nothing below it can be looked up.
    bool found = true;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && !IsPathSeparator(path[j]))
            ++j;
        std::string name(path.substr(i, j - i));
        if (found && !name.empty() && name != "." && name != "..") {
            std::string candidate = w.native + name;
            struct stat st;
            // The exact name wins over any match that differs in case. lstat also accepts a link
            // whose target doesn't exist.
            if (lstat(candidate.c_str(), &st) != 0) {
                std::string match = FindNoCase(w.native, name);
                if (match.empty())
                    found = false;
                else
                    name = std::move(match);
            }
        }
        w.shown += name;
        w.native += name;
        if (j < path.size()) {
            w.shown += path[j];
            // Doubled separators shrink to one in native but stay in shown.
            if (w.native.empty() || w.native.back() != '/')
                w.native += '/';
        }
        i = j + 1;
    }
    return w;
}

// Splits text at both separators onto parts, folding "." and "..".
void FoldComponents(std::string_view text, std::vector<std::string_view>& parts) {
    // The parts are views into text, so the caller must keep that text alive as long as it uses
    // them.
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = i;
        while (j < text.size() && !IsPathSeparator(text[j]))
            ++j;
        std::string_view part = text.substr(i, j - i);
        if (part == "..") {
            // At the root ".." has nothing to remove and is dropped.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
}

// '*' stands for any run of characters, '?' for exactly one. Only the latest star is remembered,
// since an earlier one never needs to be stretched again.
bool Glob(std::string_view p, std::string_view n) {
    size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (pi < p.size() && (p[pi] == '?' || LowerAscii(p[pi]) == LowerAscii(n[ni]))) {
            ++pi;
            ++ni;
        } else if (star != std::string_view::npos) {
            // Lets the star swallow one more character and retries after it. "*ab" against "aab"
            // fails at the second 'a', restarts there with mark 1 and then matches.
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over at the end match the empty text.
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

} // namespace

bool HasDriveLetter(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' && IsDriveLetterChar(path[0]);
}

bool HasDriveRoot(std::string_view path) {
    return path.size() >= 3 && HasDriveLetter(path) && IsPathSeparator(path[2]);
}

// "C:foo" isn't absolute, as no separator follows the letter; "\foo" is.
bool IsAbsolutePath(std::string_view path) {
    return (!path.empty() && IsPathSeparator(path[0])) || HasDriveRoot(path);
}

std::string ToNativePath(std::string_view path) {
    if (HasDriveLetter(path))
        path.remove_prefix(2);
    std::string out(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string ResolvePath(std::string_view path) {
    std::string native = ToNativePath(path);
    struct stat st;
    // Spares the walk for a path that exists as written. A bare "C:" is empty by now and comes
    // back empty.
    if (native.empty() || lstat(native.c_str(), &st) == 0)
        return native;
    return WalkPath(path).native;
}

std::string StoredCasePath(std::string_view path) {
    return WalkPath(path).shown;
}

std::string CurrentDirectory() {
    std::vector<char> buf(512);
    while (!getcwd(buf.data(), buf.size())) {
        // The buffer doubles only while it is too small; any other error, or a failure with more
        // than 1 MiB, gives the empty text.
        if (errno != ERANGE || buf.size() > (1u << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

// "C:\a\..\b\" gives "C:\b\". "C:foo" has no drive root, so its letter is dropped and foo is
// placed under the current directory with '/' separators.
std::string FullPath(std::string_view path) {
    if (path.empty())
        return {};
    const bool drive = HasDriveRoot(path);
    const char sep = drive ? '\\' : '/';
    std::string_view rest = path;
    if (HasDriveLetter(rest))
        rest.remove_prefix(2);
    // Declared out here because parts may hold views into it until the result is put together.
    std::string cwd;
    std::vector<std::string_view> parts;
    if (rest.empty() || !IsPathSeparator(rest[0])) {
        cwd = CurrentDirectory();
        if (cwd.empty())
            return {};
        FoldComponents(cwd, parts);
    }
    FoldComponents(rest, parts);
    std::string out = drive ? std::string(path.substr(0, 2)) + "\\" : "/";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k)
            out += sep;
        out.append(parts[k]);
    }
    // A closing separator is kept, except at the root, which already ends in one.
    if (!parts.empty() && !rest.empty() && IsPathSeparator(rest.back()))
        out += sep;
    return out;
}

std::string CanonicalPath(std::string_view path) {
    std::string native = ResolvePath(path);
    if (native.empty())
        return {};
    if (native[0] != '/') {
        const std::string cwd = CurrentDirectory();
        if (cwd.empty())
            return {};
        native = cwd + "/" + native;
    }
    std::vector<std::string> todo; // components still to walk, last first
    auto push = [&todo](std::string_view text) {
        std::vector<std::string> parts;
        size_t i = 0;
        while (i <= text.size()) {
            size_t j = text.find('/', i);
            if (j == std::string_view::npos)
                j = text.size();
            if (j > i)
                parts.emplace_back(text.substr(i, j - i));
            i = j + 1;
        }
        // Stored in reverse, so that pop_back yields the components from left to right and a
        // link's target comes before what followed the link.
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    };
    push(native);
    std::string resolved;
    int links = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.back());
        todo.pop_back();
        if (part == ".")
            continue;
        if (part == "..") {
            // Links in resolved have already been followed, so cutting the last component gives
            // the real parent.
            const size_t slash = resolved.rfind('/');
            resolved.erase(slash == std::string::npos ? 0 : slash);
            continue;
        }
        const std::string candidate = resolved + "/" + part;
        struct stat st;
        // Only links raise the counter. After 40 a further link is kept as an ordinary component,
        // which ends a loop of links. Components that don't exist are kept too.
        if (lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ++links <= 40) {
            // Some file systems report size 0 for a link, hence the 255. The extra byte reveals a
            // cut target: readlink then fills the whole buffer and the n < size test fails.
            std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
            const ssize_t n = readlink(candidate.c_str(), target.data(), target.size());
            if (n > 0 && size_t(n) < target.size()) {
                const std::string_view text(target.data(), size_t(n));
                // An absolute target starts again from the root; a relative one continues in
                // resolved, which is still the folder holding the link.
                if (text[0] == '/')
                    resolved.clear();
                push(text);
                continue;
            }
        }
        resolved = candidate;
    }
    return resolved.empty() ? std::string("/") : resolved;
}

bool HasWildcards(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

bool MatchWildcard(std::string_view pattern, std::string_view name) {
    if (pattern.empty())
        return false;
    if (Glob(pattern, name))
        return true;
    // The special endings below are for names without a dot: "*.*" also matches "README", and
    // "foo." matches "foo".
    const bool nameHasDot = name.find('.') != std::string_view::npos;
    if (nameHasDot)
        return false;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
        return Glob(pattern.substr(0, pattern.size() - 2), name);
    if (pattern.size() >= 2 && pattern.back() == '.')
        return Glob(pattern.substr(0, pattern.size() - 1), name);
    return false;
}

int CompareNoCaseAscii(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned bytes, so UTF-8 characters sort after ASCII. When one text is the
        // start of the other, the shorter comes first.
        const unsigned char x = (unsigned char)LowerAscii(a[i]);
        const unsigned char y = (unsigned char)LowerAscii(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace platform
