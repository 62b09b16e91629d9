// Printing a page with the page set-up's header and footer (see
// page_print.h).
#include "app/shell/page_print.h"

#include "app/shell/browser_window.h"
#include "app/shell/webkit_api.h"
#include "foundation/log_file.h"
#include "platform/folders.h"
#include "platform/pdf_stamp/pdf_stamp.h"
#include "platform/shared_library.h"

#include "app/shell/gtk_api.h"


#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace shell {

namespace {

const WebKitApi& WK() {
    return *LoadWebKit();
}

// The stamp library, opened on the first print (its functions null, logged
// once, when it cannot be opened: the pages are then printed without header
// and footer).
struct StampLibrary {
    VarnelStampPdfFunction stamp = nullptr;
    VarnelPdfIsWholeFunction isWhole = nullptr;
};
const StampLibrary& Stamper() {
    static const StampLibrary functions = [] {
        static platform::CSharedLibrary library;
        StampLibrary found;
        const std::string path = platform::ExecutableFolder() + "/" VARNEL_PDF_STAMP_LIBRARY;
        if (!library.Open(path)) {
            Log() << "[APP: printing without header and footer: " << library.LastError() << "]\n";
            return found;
        }
        found.stamp = reinterpret_cast<VarnelStampPdfFunction>(library.Symbol("VarnelStampPdf"));
        found.isWhole =
            reinterpret_cast<VarnelPdfIsWholeFunction>(library.Symbol("VarnelPdfIsWhole"));
        if (!found.stamp || !found.isWhole)
            found = StampLibrary();
        return found;
    }();
    return functions;
}

// One print between the dialog and the printer.
struct PrintJob {
    std::string temp;     // WebKit's PDF of the page
    std::string output;   // the chosen file ("Print to File"), or empty
    GtkPrinter* printer = nullptr;
    GtkPrintSettings* settings = nullptr;
    GtkPageSetup* setup = nullptr;
    std::string title, url;
    bool failed = false;
    gint64 deadline = 0; // for WebKit's file to be whole
    ~PrintJob() {
        if (!temp.empty())
            unlink(temp.c_str());
        if (printer)
            g_object_unref(printer);
        if (settings)
            g_object_unref(settings);
        if (setup)
            g_object_unref(setup);
    }
};

// Stamps the header and footer on `job.temp`, writing to `target`; false
// (logged) when it cannot be done.
bool Stamp(const PrintJob& job, const std::string& target) {
    const CBrowserSettings& s = BrowserSettings();
    if (s.printHeader.empty() && s.printFooter.empty())
        return false;
    const VarnelStampPdfFunction stamp = Stamper().stamp;
    if (!stamp)
        return false;
    const VarnelPdfStamp texts{s.printHeader.c_str(),
                               s.printFooter.c_str(),
                               job.title.c_str(),
                               job.url.c_str(),
                               gtk_page_setup_get_top_margin(job.setup, GTK_UNIT_POINTS),
                               gtk_page_setup_get_bottom_margin(job.setup, GTK_UNIT_POINTS),
                               gtk_page_setup_get_left_margin(job.setup, GTK_UNIT_POINTS)};
    char error[512];
    if (stamp(job.temp.c_str(), target.c_str(), &texts, error, sizeof error))
        return true;
    Log() << "[APP: printed without header and footer: " << error << "]\n";
    return false;
}

void OnJobSent(GtkPrintJob*, gpointer data, const GError* error) {
    std::unique_ptr<PrintJob> job(static_cast<PrintJob*>(data));
    if (error)
        Log() << "[APP: printing failed: " << error->message << "]\n";
}

void OnPrintFailed(WebKitPrintOperation*, GError* error, gpointer data) {
    static_cast<PrintJob*>(data)->failed = true;
    Log() << "[APP: printing failed: " << error->message << "]\n";
}

// Sends the stamped page to the chosen file or printer.
void Deliver(std::unique_ptr<PrintJob> job) {
    if (!job->output.empty()) {
        // "Print to File": the stamped file, or the page as it was printed.
        if (!Stamp(*job, job->output)) {
            std::error_code failed;
            std::filesystem::copy_file(job->temp, job->output,
                                       std::filesystem::copy_options::overwrite_existing, failed);
            if (failed)
                Log() << "[APP: printing failed: " << job->output << ": " << failed.message()
                      << "]\n";
        }
        return;
    }
    Stamp(*job, job->temp);
    GtkPrintJob* print = gtk_print_job_new(job->title.empty() ? "page" : job->title.c_str(),
                                           job->printer, job->settings, job->setup);
    GError* error = nullptr;
    if (!gtk_print_job_set_source_file(print, job->temp.c_str(), &error)) {
        Log() << "[APP: printing failed: " << error->message << "]\n";
        g_error_free(error);
        g_object_unref(print);
        return;
    }
    // The job reads the file when it is sent: the file goes with the job.
    gtk_print_job_send(print, OnJobSent, job.release(), nullptr);
    g_object_unref(print);
}

// WebKit's file is delivered once it is whole (or, at the deadline, as it is).
gboolean WaitForFile(gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    const VarnelPdfIsWholeFunction isWhole = Stamper().isWhole;
    if (isWhole && !isWhole(job->temp.c_str()) && g_get_monotonic_time() < job->deadline)
        return G_SOURCE_CONTINUE;
    Deliver(std::unique_ptr<PrintJob>(job));
    return G_SOURCE_REMOVE;
}

void OnPrintFinished(WebKitPrintOperation* operation, gpointer data) {
    std::unique_ptr<PrintJob> job(static_cast<PrintJob*>(data));
    g_object_unref(operation);
    if (job->failed)
        return;
    job->deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    g_timeout_add(50, WaitForFile, job.release());
}

// The chosen output file of a file printer, or "" for a real printer.
std::string OutputFile(GtkPrinter* printer, GtkPrintSettings* settings) {
    const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
    if (!gtk_printer_is_virtual(printer) || !uri)
        return "";
    gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
    std::string file = path ? path : "";
    g_free(path);
    return file;
}

} // namespace

bool PrintPage(WebKitWebView* view, WebKitPrintOperation* operation) {
    const CBrowserSettings& s = BrowserSettings();
    GtkPageSetup* setup = gtk_page_setup_new();
    gtk_page_setup_set_top_margin(setup, s.pageMargin, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, s.pageMargin, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, s.pageMargin, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, s.pageMargin, GTK_UNIT_MM);
    if (s.printHeader.empty() && s.printFooter.empty()) {
        // Nothing to stamp: WebKit's own dialog prints the page.
        WK().webkit_print_operation_set_page_setup(operation, setup);
        g_object_unref(setup);
        return false;
    }
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    GtkWidget* dialog = gtk_print_unix_dialog_new("Print", parent);
    GtkPrintUnixDialog* unix = GTK_PRINT_UNIX_DIALOG(dialog);
    gtk_print_unix_dialog_set_page_setup(unix, setup);
    g_object_unref(setup);
    gtk_print_unix_dialog_set_embed_page_setup(unix, TRUE);
    gtk_print_unix_dialog_set_manual_capabilities(
        unix, GtkPrintCapabilities(GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
                                   GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                                   GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_GENERATE_PDF));
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix);
    if (response != GTK_RESPONSE_OK || !printer) {
        gtk_widget_destroy(dialog);
        return true;
    }
    auto job = std::make_unique<PrintJob>();
    job->printer = GTK_PRINTER(g_object_ref(printer));
    job->settings = gtk_print_unix_dialog_get_settings(unix);
    job->setup = gtk_page_setup_copy(gtk_print_unix_dialog_get_page_setup(unix));
    gtk_widget_destroy(dialog);
    job->output = OutputFile(job->printer, job->settings);
    const char* title = parent ? gtk_window_get_title(parent) : nullptr;
    const char* url = WK().webkit_web_view_get_uri(view);
    job->title = title ? title : "";
    job->url = url ? url : "";

    // WebKit prints the page to a file of the program's temporary folder.
    std::string temp = platform::PrivateTempFolder() + "/print-XXXXXX.pdf";
    const int fd = mkstemps(temp.data(), 4);
    if (fd < 0) {
        Log() << "[APP: printing failed: no temporary file]\n";
        return true;
    }
    close(fd);
    job->temp = temp;
    // A file of the chosen pages, page set and scale, each page once
    // (copies and their order are the printer's to make).
    GtkPrintSettings* toFile = gtk_print_settings_new();
    gtk_print_settings_set_print_pages(toFile, gtk_print_settings_get_print_pages(job->settings));
    gint ranges = 0;
    GtkPageRange* range = gtk_print_settings_get_page_ranges(job->settings, &ranges);
    gtk_print_settings_set_page_ranges(toFile, range, ranges);
    g_free(range);
    gtk_print_settings_set_page_set(toFile, gtk_print_settings_get_page_set(job->settings));
    gtk_print_settings_set_scale(toFile, gtk_print_settings_get_scale(job->settings));
    gtk_print_settings_set_printer(toFile, "Print to File");
    gtk_print_settings_set(toFile, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(temp.c_str(), nullptr, nullptr);
    gtk_print_settings_set(toFile, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    // The printer is sent the file as it is.
    gtk_print_settings_set_print_pages(job->settings, GTK_PRINT_PAGES_ALL);
    gtk_print_settings_set_page_set(job->settings, GTK_PAGE_SET_ALL);
    gtk_print_settings_set_scale(job->settings, 100);
    WebKitPrintOperation* print = WK().webkit_print_operation_new(view);
    WK().webkit_print_operation_set_print_settings(print, toFile);
    WK().webkit_print_operation_set_page_setup(print, job->setup);
    g_object_unref(toFile);
    PrintJob* pending = job.release();
    g_signal_connect(print, "failed", G_CALLBACK(OnPrintFailed), pending);
    g_signal_connect(print, "finished", G_CALLBACK(OnPrintFinished), pending);
    // The page's print request is answered first: the page waits in it,
    // and prints only afterwards.
    g_idle_add(
        [](gpointer operation) -> gboolean {
            WK().webkit_print_operation_print(static_cast<WebKitPrintOperation*>(operation));
            return G_SOURCE_REMOVE;
        },
        print);
    return true;
}

} // namespace shell
