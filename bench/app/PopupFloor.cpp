// The floor of hot key → popup on this desktop: a Qt program that grabs
// Ctrl+Alt+A on the root window and, on its press, shows a frameless label
// beside the pointer and gives it the keyboard; Escape hides it. Nothing is
// read from any application. The popup latency bench runs it beside Tarvane.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <X11/keysym.h>

#include <cstdlib>

namespace {

xcb_keycode_t keycodeOf(xcb_connection_t* connection, xcb_keysym_t wanted)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    if (!map)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t found = 0;
    for (int i = 0; i < count && !found; ++i) {
        if (syms[i * map->keysyms_per_keycode] == wanted)
            found = xcb_keycode_t(setup->min_keycode + i);
    }
    std::free(map);
    return found;
}

class Grab final : public QAbstractNativeEventFilter {
public:
    Grab(xcb_connection_t* connection, xcb_window_t root, QWidget& label)
        : key_(keycodeOf(connection, XK_a)), label_(label)
    {
        // With and without Caps Lock and Num Lock.
        for (const int locks : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
            xcb_grab_key(connection, 1, root, uint16_t(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | locks), key_,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_flush(connection);
    }

    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        const auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS
            || reinterpret_cast<const xcb_key_press_event_t*>(event)->detail != key_)
            return false;
        label_.move(QCursor::pos() + QPoint(12, 12));
        label_.show();
        label_.raise();
        label_.activateWindow();
        return true;
    }

private:
    xcb_keycode_t key_;
    QWidget& label_;
};

class Label final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            hide();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return 1;
    Label label(QStringLiteral("Répondre · Reformuler · Corriger"));
    label.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    label.setMargin(24);
    xcb_connection_t* connection = x11->connection();
    Grab grab(connection, xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root, label);
    app.installNativeEventFilter(&grab);
    return app.exec();
}
