#pragma once
// Message boxes, the clipboard and file dialogs.
//
// The application shell installs a desktop that shows real windows when a
// display is there. Until then, and on machines without a display (batch
// runs, servers, tests), the headless desktop serves: a message box writes a
// log line and answers with its default button at once, the clipboard is
// kept inside the process, and file dialogs answer "cancelled".

#include "foundation/norq_string.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Message-box types and answers, with the values Windows programs use (the
// catalogue scripts pass them through).
inline constexpr uint32_t QV_MB_OK = 0x0;
inline constexpr uint32_t QV_MB_OKCANCEL = 0x1;
inline constexpr uint32_t QV_MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t QV_MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t QV_MB_YESNO = 0x4;
inline constexpr uint32_t QV_MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t QV_MB_CANCELTRYCONTINUE = 0x6;
inline constexpr uint32_t QV_MB_TYPEMASK = 0xF;
inline constexpr uint32_t QV_MB_DEFMASK = 0xF00;
inline constexpr int QV_IDOK = 1, QV_IDCANCEL = 2, QV_IDABORT = 3, QV_IDRETRY = 4, QV_IDIGNORE = 5,
                     QV_IDYES = 6, QV_IDNO = 7, QV_IDTRYAGAIN = 10, QV_IDCONTINUE = 11;

// The answer of the default button of a message box of that type
// (MB_DEFBUTTON1..3 choose among the type's buttons).
int DefaultMessageBoxAnswer(uint32_t type);

// Clipboard formats.
inline constexpr char QV_CF_TEXT[] = "CF_TEXT";
inline constexpr char QV_CF_UNICODETEXT[] = "CF_UNICODETEXT";
inline constexpr char QV_CF_RTF[] = "Rich Text Format";
inline constexpr char QV_CF_HTML[] = "HTML Format";

// What an open or save dialog is asked to show.
struct CFileDialogRequest {
    bool open = true;
    CNorqString defaultExtension;
    CNorqString initialFileName;
    // Pairs of description and pattern, as "Text|*.txt|All|*.*" lists them.
    std::vector<std::pair<CNorqString, CNorqString>> filters;
    CNorqString initialFolder;
};

class IDesktop {
public:
    virtual ~IDesktop() = default;
    // Whether a message box is a window that the user answers; false when it
    // only writes a log line and answers by itself.
    virtual bool ShowsWindows() const = 0;
    // Shows a message box and answers the button chosen (QV_ID*).
    virtual int MessageBox(const CNorqString& text, const CNorqString& caption, uint32_t type) = 0;
    // Empties the clipboard and puts the given pieces (format -> bytes).
    // Texts of both text formats are UTF-8.
    virtual bool SetClipboard(const std::map<std::string, std::string>& pieces) = 0;
    // The clipboard's piece of that format; false when there is none.
    virtual bool GetClipboard(const std::string& format, std::string& data) = 0;
    // Shows an open or save dialog; 1 with the chosen path, 0 when cancelled.
    virtual int FileDialog(const CFileDialogRequest& request, CNorqString& path) = 0;
    // The main window (the owner of dialogs); null when there is none.
    virtual void* GetMainWindow() = 0;
    // Shows a folder chooser starting in initialFolder; 1 with the chosen
    // folder, 0 when cancelled. Without a display: 0.
    virtual int FolderDialog(const CNorqString& /*title*/, const CNorqString& /*initialFolder*/,
                             CNorqString& /*folder*/) {
        return 0;
    }
    // Sets the main window's title; nothing when there is no main window.
    virtual void SetMainWindowTitle(const CNorqString& /*title*/) {}
    // Closes the splash window when one is shown.
    virtual void CloseSplash() {}
    // Rings the display's bell; false when there is nothing to ring. The
    // bell has no pitch or length of its own, so both are only logged.
    virtual bool Beep() { return false; }
};

// The desktop without a display.
class CHeadlessDesktop : public IDesktop {
public:
    // Writes "[MessageBox: caption: text]" to the log (the caption part only
    // when there is one) and answers DefaultMessageBoxAnswer at once.
    int MessageBox(const CNorqString& text, const CNorqString& caption, uint32_t type) override;
    bool ShowsWindows() const override { return false; }
    bool SetClipboard(const std::map<std::string, std::string>& pieces) override;
    // CF_TEXT is also served from a Unicode text, as the system clipboard
    // converts between the two text formats.
    bool GetClipboard(const std::string& format, std::string& data) override;
    int FileDialog(const CFileDialogRequest& request, CNorqString& path) override;
    void* GetMainWindow() override { return nullptr; }

private:
    std::mutex m_lock;
    std::map<std::string, std::string> m_clipboard;
};

// The installed desktop (the headless one when none is installed).
IDesktop* GetDesktop();
// Installs a desktop (null returns to the headless one). The caller keeps
// ownership and removes it before destroying it.
void SetDesktop(IDesktop* desktop);

// A message box on the current desktop.
int QVMessageBox(const CNorqString& text, const CNorqString& caption = CNorqString(),
                 uint32_t type = QV_MB_OK);
