// A minimal clipboard manager for the desktop tests, as the freedesktop
// clipboard-manager convention describes one: it owns CLIPBOARD_MANAGER, and
// when a quitting owner asks it to convert SAVE_TARGETS it copies every
// target of CLIPBOARD, answers, then owns CLIPBOARD and serves the copy.
// Lines on standard output:
//   ready                 (CLIPBOARD_MANAGER is owned)
//   saved TYPE...         (after a hand-over, the types it kept)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// An X client whose main loop answers selection requests one at a time, with every answer going
// out through reply. A SAVE_TARGETS request runs saveClipboard, which asks the present CLIPBOARD
// owner for its list of targets and then calls fetch for the useful ones, filling the shared map
// `saved`. Once this window owns CLIPBOARD, serve answers out of that map. The order is what makes
// the hand-over work: copy first, then answer, then take ownership.
struct Saved {
    Atom type = None;
    int format = 8;
    // Kept in Xlib's client layout, where an item of format 32 takes sizeof(long) bytes; fetch and
    // serve must agree on this.
    std::vector<unsigned char> bytes;
};

Display* display = nullptr;
Window window = None;
std::map<Atom, Saved> saved;

Atom atom(const char* name)
{
    return XInternAtom(display, name, False);
}

void say(const std::string& line)
{
    std::fputs((line + '\n').c_str(), stdout);
    // Standard output to a pipe is buffered in blocks, so without the flush a waiting test would
    // not see the line.
    std::fflush(stdout);
}

// Converts CLIPBOARD to `target` on our window and reads the answer whole.
bool fetch(Atom target, Saved& into)
{
    const Atom property = atom("TARVANE_MANAGER_DATA");
    XConvertSelection(display, atom("CLIPBOARD"), target, property, window, CurrentTime);
    XEvent event;
    // XNextEvent also sends the buffered conversion request. The window selects
    // PropertyChangeMask, so property events arrive in between and are passed over.
    do
        XNextEvent(display, &event);
    while (event.type != SelectionNotify || event.xselection.requestor != window);
    // The owner answers with property None when it cannot convert to this target.
    if (event.xselection.property == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length counts four-byte units, so 1 << 24 allows 64 MiB. True deletes the property once
    // it has been read to its end. An INCR answer announces a transfer in pieces, which is not
    // followed here: the target counts as failed.
    if (XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count,
                           &remaining, &data) != Success || type == atom("INCR")) {
        if (data)
            XFree(data);
        return false;
    }
    // Three atoms of format 32 take 24 bytes where long has 8, not the 12 their format suggests;
    // three items of format 16 take 6.
    const std::size_t size = count * (format == 32 ? sizeof(long) : format / 8);
    into = Saved{type, format, std::vector<unsigned char>(data, data + size)};
    XFree(data);
    return true;
}

void saveClipboard()
{
    // Cleared before anything can fail, so a refused TARGETS leaves an empty map, and no "saved"
    // line is printed.
    saved.clear();
    Saved targets;
    if (!fetch(atom("TARGETS"), targets))
        return;
    // Atom is an unsigned long, the size in which Xlib hands out items of format 32, so the bytes
    // can be read as an array of atoms.
    const auto* list = reinterpret_cast<const Atom*>(targets.bytes.data());
    const std::size_t n = targets.bytes.size() / sizeof(Atom);
    std::string line = "saved";
    for (std::size_t i = 0; i < n; ++i) {
        const Atom target = list[i];
        // These targets describe or drive the exchange and hold no content; serve builds its own
        // TARGETS answer.
        if (target == atom("TARGETS") || target == atom("MULTIPLE") || target == atom("TIMESTAMP")
            || target == atom("SAVE_TARGETS"))
            continue;
        Saved data;
        // A target that cannot be converted is left out of both the map and the printed line.
        if (fetch(target, data)) {
            saved[target] = data;
            char* name = XGetAtomName(display, target);
            line += std::string(" ") + name;
            XFree(name);
        }
    }
    say(line);
}

void reply(const XSelectionRequestEvent& request, Atom property)
{
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    notify.xselection.property = property;
    notify.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &notify);
    XFlush(display);
}

void serve(const XSelectionRequestEvent& request)
{
    // Older clients may send no property; by convention the target's atom then names it.
    const Atom property = request.property == None ? request.target : request.property;
    if (request.target == atom("TARGETS")) {
        std::vector<Atom> targets{atom("TARGETS")};
        for (const auto& entry : saved)
            targets.push_back(entry.first);
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
        return reply(request, property);
    }
    const auto found = saved.find(request.target);
    // A target that was not kept is refused with property None, so the requestor does not wait in
    // vain.
    if (found == saved.end())
        return reply(request, None);
    const Saved& data = found->second;
    // The reverse of the size computed in fetch: 24 bytes of format 32 become 3 items where long
    // has 8 bytes.
    const int units = static_cast<int>(data.bytes.size() / (data.format == 32 ? sizeof(long) : data.format / 8));
    XChangeProperty(display, request.requestor, property, data.type, data.format, PropModeReplace,
                    data.bytes.data(), units);
    reply(request, property);
}

} // namespace

int main()
{
    display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    XSetSelectionOwner(display, atom("CLIPBOARD_MANAGER"), window, CurrentTime);
    // XSetSelectionOwner returns no result, so ownership is confirmed by asking the server.
    if (XGetSelectionOwner(display, atom("CLIPBOARD_MANAGER")) != window)
        return 1;
    say("ready");
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent request = event.xselectionrequest;
        if (request.selection == atom("CLIPBOARD_MANAGER") && request.target == atom("SAVE_TARGETS")) {
            saveClipboard();
            // The quitting owner may exit as soon as it has this answer, so the copy must be
            // complete by now.
            reply(request, request.property);
            // Owning CLIPBOARD before the copy would send fetch's conversions to this very window.
            XSetSelectionOwner(display, atom("CLIPBOARD"), window, CurrentTime);
        } else if (request.selection == atom("CLIPBOARD")) {
            serve(request);
        } else {
            reply(request, None);
        }
    }
}
