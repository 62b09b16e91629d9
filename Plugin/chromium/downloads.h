// Downloads of the browser plug-in: the "File Download" dialog that decides
// each one (save, open with the associated or a picked application), the
// records of running downloads, and saving a page as PDF. Everything here
// runs on the GTK main thread, where WebKit emits its download signals.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace chromium {

// The plug-in's log line to the host (defined by the plug-in object).
void PluginLog(const std::string& text);

// Decides every download the context starts.
void WatchDownloads(WebKitWebContext* context);
// With a host root object the dialog's buttons get the translated texts.
void SetDialogTextsEnabled(bool enabled);
// Removes finished records and those of the closing view (none: only the
// finished ones); the overall percentage of the rest.
double UpdateDownloadProgress(WebKitWebView* closing = nullptr);
// The number of running downloads.
size_t DownloadCount();
// Cancels every running download.
void CancelAllDownloads();
// Proposes a free "page.pdf" in the download folder and prints the view
// to the chosen file without a print dialog.
void SaveAsPdf(WebKitWebView* web);

// Test hook: the answers of CHROMIUM_PLUGIN_TEST_ANSWERS (";" between
// them), taken one by one by the dialogs and the context menu; "" when none.
std::string NextTestAnswer();
// Gives a dialog the next answer shortly after it is shown (once the file
// named by CHROMIUM_PLUGIN_TEST_GATE exists, when that is set): a response
// id for an answer of the table, else the answer is logged as not
// understood. The dialog's title and the texts of its answers' buttons are
// logged when it is shown.
void AnswerForTest(GtkDialog* dialog,
                   std::initializer_list<std::pair<const char*, int>> answers);

} // namespace chromium
