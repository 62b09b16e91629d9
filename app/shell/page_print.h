#pragma once
// Printing a page of a browser view (its print request, window.print()).
//
// The print dialog is the program's own: WebKit prints the page to a
// temporary PDF file with the page set-up chosen there (the page margin
// on every side), the header and footer of the page set-up are stamped on
// its pages, and the stamped file goes where the dialog said: the chosen
// file for "Print to File", else the chosen printer.

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPrintOperation WebKitPrintOperation;

namespace shell {

// The view's "print" handler: true when the request was taken (shown and,
// when not cancelled, printed).
bool PrintPage(WebKitWebView* view, WebKitPrintOperation* operation);

} // namespace shell
