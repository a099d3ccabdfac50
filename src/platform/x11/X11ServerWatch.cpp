#include "platform/x11/X11ServerWatch.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <glib.h>
#include <utility>
#include <xcb/xcb.h>

namespace tarvane {

namespace {

// Xlib would exit(1) when a call on a display meets the broken connection,
// in Qt's handler (which calls Xlib's default) or after it. The call fails
// instead, every later one too, and the watch takes over.
int quietIOError(Display*)
{
    return 0;
}
void outliveServer(Display*, void*) {}

} // namespace

struct X11ServerWatch::Source {
    GSource base;
    xcb_connection_t* connection;
    std::function<void()>* lost;
    bool told;

    bool broken() const { return xcb_connection_has_error(connection) != 0; }

    static gboolean prepare(GSource* source, gint* timeout)
    {
        *timeout = -1;
        return reinterpret_cast<Source*>(source)->broken();
    }
    static gboolean check(GSource* source) { return reinterpret_cast<Source*>(source)->broken(); }
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer)
    {
        auto* self = reinterpret_cast<Source*>(source);
        if (!std::exchange(self->told, true))
            (*self->lost)();
        // Kept: while the loop still turns, Qt's own source never runs again.
        return G_SOURCE_CONTINUE;
    }
    static void finalize(GSource* source) { delete reinterpret_cast<Source*>(source)->lost; }

    static inline GSourceFuncs functions = {prepare, check, dispatch, finalize, nullptr, nullptr};
};

X11ServerWatch::X11ServerWatch(std::function<void()> lost)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // Qt's X source is in the default context only with its GLib dispatcher.
    if (!x11 || !x11->connection() || !dispatcher || !dispatcher->inherits("QEventDispatcherGlib"))
        return;
    source_ = reinterpret_cast<Source*>(g_source_new(&Source::functions, sizeof(Source)));
    source_->connection = x11->connection();
    source_->lost = new std::function<void()>(std::move(lost));
    source_->told = false;
    g_source_set_priority(&source_->base, G_PRIORITY_HIGH);
    g_source_attach(&source_->base, g_main_context_default());
    XSetIOErrorHandler(quietIOError);
    if (x11->display())
        XSetIOErrorExitHandler(x11->display(), outliveServer, nullptr);
}

X11ServerWatch::~X11ServerWatch()
{
    if (!source_)
        return;
    g_source_destroy(&source_->base);
    g_source_unref(&source_->base);
}

} // namespace tarvane
