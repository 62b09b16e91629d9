/*
 * Routes message boxes to the desktop that SetDesktop installed last, or to a headless one created
 * on first need. The headless desktop logs the box and works out its answer from the type bits
 * without waiting, keeps the clipboard in a map under its own lock, and cancels file dialogs. The
 * installed pointer is atomic and not owned here.
 */
#include "foundation/desktop.h"

#include "foundation/log_file.h"

#include <atomic>

int DefaultMessageBoxAnswer(uint32_t type) {
    // Rows follow the QV_MB type values 0 to 6, since the type is the row index. Types with fewer
    // than three buttons repeat their last one to fill the row.
    static const int buttons[][3] = {
        {QV_IDOK, QV_IDOK, QV_IDOK},                 // MB_OK
        {QV_IDOK, QV_IDCANCEL, QV_IDCANCEL},         // MB_OKCANCEL
        {QV_IDABORT, QV_IDRETRY, QV_IDIGNORE},       // MB_ABORTRETRYIGNORE
        {QV_IDYES, QV_IDNO, QV_IDCANCEL},            // MB_YESNOCANCEL
        {QV_IDYES, QV_IDNO, QV_IDNO},                // MB_YESNO
        {QV_IDRETRY, QV_IDCANCEL, QV_IDCANCEL},      // MB_RETRYCANCEL
        {QV_IDCANCEL, QV_IDTRYAGAIN, QV_IDCONTINUE}, // MB_CANCELTRYCONTINUE
    };
    const uint32_t kind = type & QV_MB_TYPEMASK;
    if (kind > QV_MB_CANCELTRYCONTINUE)
        return QV_IDOK;
    // MB_DEFBUTTON2 is 0x100, MB_DEFBUTTON3 0x200; a fourth button does not
    // exist in these types, so it falls back to the first.
    uint32_t def = (type & QV_MB_DEFMASK) >> 8;
    if (def > 2)
        def = 0;
    // For example, type 0x104 gives kind 4 and def 1, so the answer is QV_IDNO.
    return buttons[kind][def];
}

int CHeadlessDesktop::MessageBox(const CNorqString& text, const CNorqString& caption,
                                 uint32_t type) {
    if (caption.empty())
        Log() << "[MessageBox: " << text << "]\n" << LogFlushIfEnabled;
    else
        Log() << "[MessageBox: " << caption << ": " << text << "]\n" << LogFlushIfEnabled;
    return DefaultMessageBoxAnswer(type);
}

bool CHeadlessDesktop::SetClipboard(const std::map<std::string, std::string>& pieces) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_clipboard = pieces;
    return true;
}

bool CHeadlessDesktop::GetClipboard(const std::string& format, std::string& data) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_clipboard.find(format);
    // Only the two text formats stand in for each other; an exact match wins, and other formats
    // get no substitute.
    if (it == m_clipboard.end() && format == QV_CF_TEXT)
        it = m_clipboard.find(QV_CF_UNICODETEXT);
    else if (it == m_clipboard.end() && format == QV_CF_UNICODETEXT)
        it = m_clipboard.find(QV_CF_TEXT);
    if (it == m_clipboard.end())
        return false;
    data = it->second;
    return true;
}

int CHeadlessDesktop::FileDialog(const CFileDialogRequest&, CNorqString&) {
    return 0;
}

namespace {

std::atomic<IDesktop*> g_desktop{nullptr};

CHeadlessDesktop& Headless() {
    // Not deleted, so destructors of static objects can still show a message box while the process
    // ends.
    static CHeadlessDesktop* headless = new CHeadlessDesktop; // lives to the end
    return *headless;
}

} // namespace

IDesktop* GetDesktop() {
    // Loaded once, so the pointer tested is the pointer returned even if SetDesktop runs in
    // between.
    IDesktop* d = g_desktop.load();
    return d ? d : &Headless();
}

void SetDesktop(IDesktop* desktop) {
    g_desktop.store(desktop);
}

int QVMessageBox(const CNorqString& text, const CNorqString& caption, uint32_t type) {
    return GetDesktop()->MessageBox(text, caption, type);
}
