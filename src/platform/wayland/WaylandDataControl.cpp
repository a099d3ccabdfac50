/*
 * Binds the data-control manager, makes one device for the seat and turns its events into state
 * for each selection. An incoming offer is stored first, gathers its types, and is then named by a
 * selection event, where onSelection() swaps it in and decides whether the change is foreign.
 * Going out, set() registers a Source, whose content onSend() passes to a PipeWriter on request
 * until onCancelled() frees it. Both directions meet in Selection, whose current pointer marks
 * ownership and separates echoes from real changes.
 */
#include "platform/wayland/WaylandDataControl.h"

#include "platform/wayland/WaylandConnection.h"

#include "wlr-data-control-unstable-v1-client.h"

#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace tarvane {

// Filled by onOfferType() as the type events arrive, so the list keeps the order in which they
// were announced.
struct WaylandDataControl::Offer {
    zwlr_data_control_offer_v1* proxy = nullptr;
    std::vector<QString> types;
};

// Its address is the listener's user data, so it must stay on the heap at one place until the
// proxy is destroyed.
struct WaylandDataControl::Source {
    WaylandDataControl* owner = nullptr;
    Which which = Which::clipboard;
    zwlr_data_control_source_v1* proxy = nullptr;
    Content content;
};

namespace {

// libwayland keeps the pointer to a listener, not a copy, hence the static lifetime here and for
// the other listeners.
const zwlr_data_control_offer_v1_listener kOfferListener{&WaylandDataControl::onOfferType};

} // namespace

WaylandDataControl::WaylandDataControl(WaylandConnection& connection, QObject* parent)
    : QObject(parent)
    , connection_(connection)
{
    manager_ = static_cast<zwlr_data_control_manager_v1*>(
        connection_.bind(&zwlr_data_control_manager_v1_interface, 2, &version_));
    wl_seat* seat = connection_.seat();
    // With device_ left null, available() stays false and the other operations do nothing; the
    // destructor still frees a manager that was bound.
    if (!manager_ || !seat)
        return;
    // The entries must follow the protocol's event order: data_offer, selection, finished,
    // primary_selection.
    static const zwlr_data_control_device_v1_listener listener{&WaylandDataControl::onDataOffer,
                                                               &WaylandDataControl::onClipboard,
                                                               &WaylandDataControl::onFinished,
                                                               &WaylandDataControl::onPrimary};
    device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat);
    zwlr_data_control_device_v1_add_listener(device_, &listener, this);
    // The current selections come at once.
    connection_.roundTrip();
}

// The connection must outlive this object, since the proxies are destroyed here and the flush
// sends those requests out.
WaylandDataControl::~WaylandDataControl()
{
    writers_.clear();
    for (const auto& source : sources_)
        zwlr_data_control_source_v1_destroy(source->proxy);
    for (const auto& offer : offers_)
        zwlr_data_control_offer_v1_destroy(offer->proxy);
    if (device_)
        zwlr_data_control_device_v1_destroy(device_);
    if (manager_)
        zwlr_data_control_manager_v1_destroy(manager_);
    connection_.flush();
}

bool WaylandDataControl::available() const
{
    return device_ && connection_.isOpen();
}

bool WaylandDataControl::hasPrimary() const
{
    return available() && version_ >= 2;
}

void WaylandDataControl::refresh()
{
    connection_.dispatchPending();
}

std::int64_t WaylandDataControl::changeCount(Which which) const
{
    return selection(which).changes;
}

// Also false once the connection or the device is gone, even though current may still point to a
// source.
bool WaylandDataControl::owns(Which which) const
{
    return available() && selection(which).current;
}

const WaylandDataControl::Content* WaylandDataControl::ownContent(Which which) const
{
    return owns(which) ? &selection(which).current->content : nullptr;
}

// The selection holds only the proxy, so the types are found by searching offers_ for it. An offer
// without types gives an empty list, not nullopt. After our own set, the stored offer is the
// compositor's echo, and the types are ours.
std::optional<std::vector<QString>> WaylandDataControl::offeredTypes(Which which) const
{
    const zwlr_data_control_offer_v1* proxy = selection(which).offer;
    if (!proxy || !available())
        return std::nullopt;
    for (const auto& offer : offers_) {
        if (offer->proxy == proxy)
            return offer->types;
    }
    return std::nullopt;
}

PipeRead WaylandDataControl::receive(Which which, const QString& mime, qsizetype maxBytes, int idleMs, int totalMs)
{
    zwlr_data_control_offer_v1* offer = selection(which).offer;
    int fds[2];
    // The pipe is made last in the test, so an early return leaves no descriptor open.
    if (!offer || !available() || pipe2(fds, O_CLOEXEC) != 0)
        return {};
    // libwayland duplicates the descriptor when it queues the request, so ours can be closed
    // before the flush. Were it left open, the read end would never see end of file.
    zwlr_data_control_offer_v1_receive(offer, mime.toUtf8().constData(), fds[1]);
    ::close(fds[1]);
    // The request must leave before the wait below, or the other client would not know to write.
    connection_.flush();
    return readPipe(fds[0], maxBytes, idleMs, totalMs);
}

void WaylandDataControl::set(Which which, Content content)
{
    if (!available() || (which == Which::primary && !hasPrimary()))
        return;
    Selection& s = selection(which);
    auto setOn = which == Which::clipboard ? &zwlr_data_control_device_v1_set_selection
                                           : &zwlr_data_control_device_v1_set_primary_selection;
    if (content.empty()) {
        // With current moved on before the old source's cancel event arrives, onCancelled() frees
        // that source without reporting a foreign change.
        s.current = nullptr;
        // Lets onSelection() recognise the null offer that answers this clear.
        s.clearedByUs = true;
        setOn(device_, nullptr);
    } else {
        static const zwlr_data_control_source_v1_listener listener{&WaylandDataControl::onSend,
                                                                   &WaylandDataControl::onCancelled};
        auto source = std::make_unique<Source>();
        source->owner = this;
        source->which = which;
        source->proxy = zwlr_data_control_manager_v1_create_data_source(manager_);
        source->content = std::move(content);
        // Moving the unique_ptr into sources_ later does not move the Source, so this pointer
        // stays valid.
        zwlr_data_control_source_v1_add_listener(source->proxy, &listener, source.get());
        for (const auto& [mime, bytes] : source->content)
            zwlr_data_control_source_v1_offer(source->proxy, mime.toUtf8().constData());
        setOn(device_, source->proxy);
        s.current = source.get();
        s.clearedByUs = false;
        // The one it replaces stays until the compositor cancels it: a
        // reader may have asked it just before.
        sources_.push_back(std::move(source));
    }
    // Our change is counted here at once, which is why onSelection() must not count its echo.
    ++s.changes;
    connection_.flush();
}

void WaylandDataControl::setForeignChangeHandler(Which which, std::function<void()> handler)
{
    selection(which).foreignChange = std::move(handler);
}

// The listener is attached at once because the type events follow directly, before a selection
// event names the offer.
void WaylandDataControl::onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy)
{
    auto* self = static_cast<WaylandDataControl*>(data);
    auto offer = std::make_unique<Offer>();
    offer->proxy = proxy;
    zwlr_data_control_offer_v1_add_listener(proxy, &kOfferListener, offer.get());
    self->offers_.push_back(std::move(offer));
}

void WaylandDataControl::onOfferType(void* data, zwlr_data_control_offer_v1*, const char* mime)
{
    static_cast<Offer*>(data)->types.push_back(QString::fromUtf8(mime));
}

void WaylandDataControl::onClipboard(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    static_cast<WaylandDataControl*>(data)->onSelection(Which::clipboard, offer);
}

void WaylandDataControl::onPrimary(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    static_cast<WaylandDataControl*>(data)->onSelection(Which::primary, offer);
}

// Clearing device_ makes available() false for good and keeps the destructor from destroying the
// device twice.
void WaylandDataControl::onFinished(void* data, zwlr_data_control_device_v1* device)
{
    auto* self = static_cast<WaylandDataControl*>(data);
    zwlr_data_control_device_v1_destroy(device);
    self->device_ = nullptr;
}

// Stores the offer in every case but counts only foreign ones. From a count of 4, our set gives 5
// and its echo leaves 5. If another client then takes over, a cancel arriving first gives 6 and
// its offer 7; an offer arriving first passes for an echo, and the cancel gives 6.
void WaylandDataControl::onSelection(Which which, zwlr_data_control_offer_v1* offer)
{
    Selection& s = selection(which);
    if (s.offer && s.offer != offer)
        dropOffer(s.offer);
    s.offer = offer;
    // While our source stands, the offer is the compositor's echo of it; a
    // null one right after our clear is the echo of that.
    const bool echo = offer ? s.current != nullptr : std::exchange(s.clearedByUs, false);
    // A real offer ends the wait for the null echo, so a later null offer counts as a change.
    if (offer)
        s.clearedByUs = false;
    if (echo)
        return;
    ++s.changes;
    if (s.foreignChange)
        s.foreignChange();
}

void WaylandDataControl::dropOffer(zwlr_data_control_offer_v1* proxy)
{
    const auto found = std::find_if(offers_.begin(), offers_.end(), [proxy](const auto& o) { return o->proxy == proxy; });
    if (found == offers_.end())
        return;
    zwlr_data_control_offer_v1_destroy(proxy);
    offers_.erase(found);
}

void WaylandDataControl::onSend(void* data, zwlr_data_control_source_v1*, const char* mime, std::int32_t fd)
{
    auto* source = static_cast<Source*>(data);
    source->owner->serve(*source, QString::fromUtf8(mime), fd);
}

// Owns fd from here on. When a type appears twice in the content, the first entry is the one
// served.
void WaylandDataControl::serve(Source& source, const QString& mime, int fd)
{
    const auto found = std::find_if(source.content.begin(), source.content.end(),
                                    [&](const auto& entry) { return entry.first == mime; });
    // Closing without writing gives the reader an empty result instead of a wait.
    if (found == source.content.end()) {
        ::close(fd);
        return;
    }
    auto writer = std::make_unique<PipeWriter>(fd, found->second);
    // Nothing is left to send, so the writer need not be kept.
    if (writer->done())
        return;
    PipeWriter* raw = writer.get();
    // Erasing the writer inside its own handler would destroy the handler while it runs, so
    // removal waits for the next turn of the event loop. There raw is only compared, not
    // dereferenced, and the timer is dropped if this object goes first.
    raw->setDoneHandler([this, raw] {
        QTimer::singleShot(0, this, [this, raw] {
            writers_.erase(std::remove_if(writers_.begin(), writers_.end(),
                                          [raw](const auto& w) { return w.get() == raw; }),
                           writers_.end());
        });
    });
    writers_.push_back(std::move(writer));
}

void WaylandDataControl::onCancelled(void* data, zwlr_data_control_source_v1*)
{
    auto* source = static_cast<Source*>(data);
    WaylandDataControl* self = source->owner;
    Selection& s = self->selection(source->which);
    // False for a source that set() has already replaced or cleared; that one only needs freeing.
    if (s.current == source) {
        // Another client took it (its offer may come next, or came first).
        s.current = nullptr;
        ++s.changes;
        if (s.foreignChange)
            s.foreignChange();
    }
    // The proxy goes first, as the erase below frees source itself.
    zwlr_data_control_source_v1_destroy(source->proxy);
    self->sources_.erase(std::remove_if(self->sources_.begin(), self->sources_.end(),
                                        [source](const auto& o) { return o.get() == source; }),
                         self->sources_.end());
}

} // namespace tarvane
