#pragma once

#include <QString>
#include <QStringList>

namespace tarvane {

// The desktop's own file chooser, through the FileChooser portal on the
// session bus (org.freedesktop.portal.FileChooser): the dialog the desktop
// shows every program, with its places, bookmarks and recent files.
class PortalFileChooser {
public:
    struct Options {
        QString title;
        QString acceptLabel;
        // Folders, or else files; the portal offers one kind at a time.
        bool folders = false;
        bool several = false;
        // The window the chooser belongs to ("x11:" and its id in hex), or empty.
        QString parentWindow;
        // Where it opens; empty leaves it to the chooser.
        QString folder;
    };
    enum class Outcome { chosen, cancelled, failed };
    struct Answer {
        Outcome outcome = Outcome::failed;
        // Local paths, in the chooser's order.
        QStringList paths;
    };

    // Whether the session bus has a portal that offers a file chooser; asking
    // may start the portal, and waits for it a few seconds at most.
    static bool available();
    // Shows the chooser and waits, the event loop turning, until the user is
    // done with it. A portal that refuses the request or leaves the bus
    // meanwhile is a failure.
    static Answer open(const Options& options);
};

} // namespace tarvane
