// Drops a file on a window as a drag source of the X drag-and-drop
// protocol would: XdndEnter with the type text/uri-list, XdndPosition at
// the point (root coordinates), XdndDrop once the first XdndStatus came;
// the data (the URI) goes to whoever asks for it. Prints what the window
// answered with XdndFinished: "dropped=1 asked=1" when it took the file,
// "dropped=0 asked=0" when it refused it without asking. Exit 2 when no
// answer came within twenty seconds.
//   xdnd_probe WINDOW X Y URI
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace {

void Send(Display* x, Window target, Window source, Atom type, long l1, long l2, long l3,
          long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(x, target, False, NoEventMask, &e);
    XFlush(x);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        return 1;
    Display* x = XOpenDisplay(nullptr);
    if (!x)
        return 1;
    const Window target = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    const long px = std::atol(argv[2]), py = std::atol(argv[3]);
    const std::string uri = std::string(argv[4]) + "\r\n";
    const Window source = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    const Atom uriList = XInternAtom(x, "text/uri-list", False);
    const Atom selection = XInternAtom(x, "XdndSelection", False);
    const Atom status = XInternAtom(x, "XdndStatus", False);
    const Atom finished = XInternAtom(x, "XdndFinished", False);
    XSetSelectionOwner(x, selection, source, CurrentTime);
    Send(x, target, source, XInternAtom(x, "XdndEnter", False), 5L << 24,
         static_cast<long>(uriList), None, None);
    Send(x, target, source, XInternAtom(x, "XdndPosition", False), 0, (px << 16) | py,
         CurrentTime, static_cast<long>(XInternAtom(x, "XdndActionCopy", False)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool dropSent = false, asked = false;
    int code = 2;
    while (code == 2 && std::chrono::steady_clock::now() < deadline) {
        while (code == 2 && XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
            if (e.type == ClientMessage && e.xclient.message_type == status && !dropSent) {
                Send(x, target, source, XInternAtom(x, "XdndDrop", False), 0, CurrentTime, 0, 0);
                dropSent = true;
            } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
                std::printf("dropped=%ld asked=%d\n", e.xclient.data.l[1] & 1, asked ? 1 : 0);
                code = 0;
            } else if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                reply.xselection.property = None;
                if (r.target == uriList) {
                    asked = true;
                    XChangeProperty(x, r.requestor, r.property, uriList, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(uri.data()),
                                    static_cast<int>(uri.size()));
                    reply.xselection.property = r.property;
                }
                XSendEvent(x, r.requestor, False, NoEventMask, &reply);
                XFlush(x);
            }
        }
        struct pollfd p = {ConnectionNumber(x), POLLIN, 0};
        poll(&p, 1, 100);
    }
    XCloseDisplay(x);
    return code;
}
