#pragma once

#include "platform/wayland/WaylandPipes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct zwlr_data_control_device_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace tarvane {

class WaylandConnection;

// The seat's clipboard and primary selection through the wlroots
// data-control protocol (KWin and wlroots compositors offer it): read and
// set without any window of ours, nor focus. Keeps, for each selection, the
// current offer with its types and a change count; serves our own content to
// readers without blocking (large content goes out as they read).
class WaylandDataControl final : public QObject {
    Q_OBJECT
public:
    enum class Which { clipboard, primary };
    using Content = std::vector<std::pair<QString, QByteArray>>;

    explicit WaylandDataControl(WaylandConnection& connection, QObject* parent = nullptr);
    ~WaylandDataControl() override;
    WaylandDataControl(const WaylandDataControl&) = delete;
    WaylandDataControl& operator=(const WaylandDataControl&) = delete;

    // Whether the compositor offers it (and the connection still stands).
    bool available() const;
    // The primary selection needs version 2.
    bool hasPrimary() const;

    // Reads what has arrived first, so the answers are fresh.
    void refresh();
    // Advances on every change of content or owner, our own sets included;
    // the compositor's echo of our own set is not counted twice.
    std::int64_t changeCount(Which which) const;
    bool owns(Which which) const;
    // Our own content, while we own it.
    const Content* ownContent(Which which) const;
    // Another client's types in its order; none when nothing is offered.
    std::optional<std::vector<QString>> offeredTypes(Which which) const;
    // Reads one type of another client's offer.
    PipeRead receive(Which which, const QString& mime, qsizetype maxBytes, int idleMs, int totalMs);
    // Takes the selection with this content (nothing clears it).
    void set(Which which, Content content);
    // Runs on another client's change, from the event dispatch: record only.
    void setForeignChangeHandler(Which which, std::function<void()> handler);

    // Transfers of our content still going (tests, the bench).
    std::size_t pendingWrites() const { return writers_.size(); }

private:
    struct Offer;
    struct Source;
    struct Selection {
        std::int64_t changes = 0;
        zwlr_data_control_offer_v1* offer = nullptr;
        // Our source while it holds the selection.
        Source* current = nullptr;
        bool clearedByUs = false;
        std::function<void()> foreignChange;
    };

    Selection& selection(Which which) { return which == Which::clipboard ? clipboard_ : primary_; }
    const Selection& selection(Which which) const { return which == Which::clipboard ? clipboard_ : primary_; }
    void onSelection(Which which, zwlr_data_control_offer_v1* offer);
    void dropOffer(zwlr_data_control_offer_v1* offer);
    void serve(Source& source, const QString& mime, int fd);

public:
    // The protocol's callbacks.
    static void onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void onClipboard(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void onFinished(void* data, zwlr_data_control_device_v1*);
    static void onPrimary(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void onOfferType(void* data, zwlr_data_control_offer_v1*, const char* mime);
    static void onSend(void* data, zwlr_data_control_source_v1*, const char* mime, std::int32_t fd);
    static void onCancelled(void* data, zwlr_data_control_source_v1*);

private:

    WaylandConnection& connection_;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    std::uint32_t version_ = 0;
    std::vector<std::unique_ptr<Offer>> offers_;
    std::vector<std::unique_ptr<Source>> sources_;
    Selection clipboard_;
    Selection primary_;
    std::vector<std::unique_ptr<PipeWriter>> writers_;
};

} // namespace tarvane
