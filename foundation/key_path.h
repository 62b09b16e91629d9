#pragma once
// Key paths of the data store.
//
// A place in the store is a sequence of keys: name keys (negative, from the key hash) and array
// indexes (non-negative). The text form joins names with "." and writes indexes in brackets:
// CATALOG.SOCKETSERVER.PORT, SN3.PROJECT.POS[2].NAME. The store consumes paths from the front
// and splices alias targets in at the front, so the keys are kept in reverse order in a vector:
// the front key is the last element, and both operations are cheap.

#include "foundation/norq_string.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class QVSKeyList {
public:
    // How the text of a path is read.
    enum EMode {
        // Paths written by the program and by scripts: "*" adds no key and "ROOT" among the
        // first keys restarts the path at the root of the store.
        MODE_SCRIPT,
        // Names that come from outside (request parameters, submitted masks, imported files):
        // "ROOT" and "*" are plain names and negative indexes are refused, so the text can
        // never address anything outside the sub-tree it is written under.
        MODE_OUTSIDE,
    };

    QVSKeyList() = default;
    // Parses a program path; names are registered in the key registry.
    explicit QVSKeyList(const char* path, bool rootFlag = true);
    explicit QVSKeyList(const std::string& path, bool rootFlag = true)
        : QVSKeyList(path.c_str(), rootFlag) {}
    // Parses a program path; with hashOnly names are hashed but not registered.
    QVSKeyList(const std::string& path, bool hashOnly, bool rootFlag);

    // Parses `text` into this list. In the outside mode a negative index or one that does not
    // fit in 32 bits gives false and leaves the list empty; in the script mode an index that
    // does not fit marks the list refused, and the store finds and stores nothing under it.
    // restartedAtRoot (when given) tells whether a "ROOT" key restarted the path, so that the
    // keys are absolute rather than relative to a node.
    bool Parse(const char* text, EMode mode = MODE_SCRIPT, bool hashOnly = false,
               bool rootFlag = true, bool* restartedAtRoot = nullptr);
    // Convenience for outside names: true and the list, or false for a refused name.
    static bool ParseOutsideName(const char* text, QVSKeyList& out) {
        return out.Parse(text, MODE_OUTSIDE);
    }

    size_t size() const { return m_rev.size(); }
    bool empty() const { return m_rev.empty(); }
    void clear() {
        m_rev.clear();
        m_refused = false;
    }
    // True when the text held an index that does not fit: the path addresses nothing.
    bool IsRefused() const { return m_refused; }

    // The key at position i counted from the front.
    int32_t operator[](size_t i) const { return m_rev[m_rev.size() - 1 - i]; }
    int32_t Front() const { return m_rev.back(); }
    int32_t Back() const { return m_rev.front(); }
    void PopFront() { m_rev.pop_back(); }
    void PushFront(int32_t key) { m_rev.push_back(key); }
    void PushBack(int32_t key) { m_rev.insert(m_rev.begin(), key); }
    void PopBack() { m_rev.erase(m_rev.begin()); }
    // Puts the keys of `head` in front of this list (alias targets).
    void Prepend(const QVSKeyList& head) {
        m_refused |= head.m_refused;
        m_rev.insert(m_rev.end(), head.m_rev.begin(), head.m_rev.end());
    }
    // Adds all keys of `other` at the end (nothing when other is this list).
    void Append(const QVSKeyList& other);
    // Makes this list a copy of the first n keys of `other`.
    void TakeHead(const QVSKeyList& other, size_t n);
    // True when this list has exactly min(n, other.size()) keys and they are the first keys of
    // `other`.
    bool HeadEquals(const QVSKeyList& other, size_t n) const;
    // True when the first size() keys of `other` are this list's keys (this list is a head of
    // `other`, or equal to it).
    bool IsHeadOf(const QVSKeyList& other) const;

    // Text form: names joined by ".", indexes as "[n]".
    CNorqString ToText() const;

    // Front-to-back iteration.
    using const_iterator = std::vector<int32_t>::const_reverse_iterator;
    const_iterator begin() const { return m_rev.rbegin(); }
    const_iterator end() const { return m_rev.rend(); }

    friend QVSKeyList operator+(const QVSKeyList& a, const QVSKeyList& b);
    friend bool operator==(const QVSKeyList& a, const QVSKeyList& b) { return a.m_rev == b.m_rev; }

private:
    std::vector<int32_t> m_rev; // keys in reverse order
    bool m_refused = false;     // an index of the text did not fit
};

// Path text helpers.
// In place: an empty key leaves the path, an empty path becomes the key, else path + "." + key.
void AppendStoragePath(CNorqString& path, const std::string& key);
// a + "." + b; when one side is empty the other alone.
CNorqString JoinStoragePath(const std::string& a, const std::string& b);
// path + "[" + index + "]".
CNorqString MakeIndexedPath(const std::string& path, const std::string& indexText);
CNorqString FormatIndexedPath(const std::string& path, int index);
// base, middle and leaf joined (empty parts skipped), trailing dots removed; always true.
bool BuildStoragePath(const std::string& base, const std::string& middle, const std::string& leaf,
                      CNorqString& out);
