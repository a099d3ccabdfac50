// A clipboard owner that misbehaves on one type, for the desktop tests: it
// owns CLIPBOARD with text/plain and text/html served at once, plus
//   --silent TYPE     listed, but a request for it is never answered;
//   --endless TYPE    listed, and sent as an incremental transfer that never ends.
// Lines on standard output:
//   ready             (CLIPBOARD is owned)
//   asked TYPE        (each request, as it comes)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

Display* display = nullptr;

Atom atom(const char* name)
{
    return XInternAtom(display, name, False);
}

void say(const std::string& line)
{
    std::fputs((line + '\n').c_str(), stdout);
    std::fflush(stdout);
}

std::string nameOf(Atom a)
{
    char* name = XGetAtomName(display, a);
    std::string text = name ? name : "?";
    if (name)
        XFree(name);
    return text;
}

// An endless transfer: its requestor and property, fed a chunk each time the
// requestor deletes the previous one.
struct Endless {
    Window requestor = None;
    Atom property = None;
};

void notify(const XSelectionRequestEvent& request, Atom property)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, 0, &reply);
}

} // namespace

int main(int argc, char** argv)
{
    std::string silent;
    std::string endless;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--silent") == 0)
            silent = argv[++i];
        else if (std::strcmp(argv[i], "--endless") == 0)
            endless = argv[++i];
    }
    display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = atom("CLIPBOARD");
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    if (XGetSelectionOwner(display, clipboard) != window)
        return 1;
    std::vector<Atom> types{atom("text/plain"), atom("UTF8_STRING"), atom("text/html")};
    if (!silent.empty())
        types.push_back(atom(silent.c_str()));
    if (!endless.empty())
        types.push_back(atom(endless.c_str()));
    const std::string text = "presse-papiers de l'utilisateur";
    const std::string html = "<b>presse-papiers</b>";
    std::vector<unsigned char> chunk(64 * 1024, 'x');
    std::vector<Endless> transfers;
    say("ready");
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear)
            return 0;
        if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
            for (const Endless& transfer : transfers) {
                if (transfer.requestor == event.xproperty.window && transfer.property == event.xproperty.atom)
                    XChangeProperty(display, transfer.requestor, transfer.property, atom("application/octet-stream"),
                                    8, PropModeReplace, chunk.data(), static_cast<int>(chunk.size()));
            }
            XFlush(display);
            continue;
        }
        if (event.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        const std::string type = nameOf(request.target);
        say("asked " + type);
        const Atom property = request.property == None ? request.target : request.property;
        if (request.target == atom("TARGETS")) {
            std::vector<Atom> all = types;
            all.push_back(atom("TARGETS"));
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(all.data()), static_cast<int>(all.size()));
            notify(request, property);
        } else if (type == silent) {
            // Never answered.
        } else if (type == endless) {
            XSelectInput(display, request.requestor, PropertyChangeMask);
            long size = 1L << 30;
            XChangeProperty(display, request.requestor, property, atom("INCR"), 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
            transfers.push_back({request.requestor, property});
            notify(request, property);
        } else if (type == "text/html") {
            XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(html.data()), static_cast<int>(html.size()));
            notify(request, property);
        } else if (type == "text/plain" || type == "UTF8_STRING") {
            XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
            notify(request, property);
        } else {
            notify(request, None);
        }
        XFlush(display);
    }
}
