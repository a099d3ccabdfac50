#pragma once

#include "insert/Insert.h"
#include "model/Log.h"
#include "platform/sim/SimDesktop.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvane::testing {

// A mail application in front, its window holding a one-line subject field
// above a multi-line body (the composer), the focus in the body.
class InsertFixture : public ::testing::Test {
protected:
    InsertFixture()
    {
        Log::flush();
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        window.setFrame({0, 0, 800, 600});
        subject.setText(QStringLiteral("Objet")).setSettable(true).setFrame({10, 40, 600, 20});
        body.setText(QStringLiteral("Bonjour Paul")).setSettable(true).setFrame({10, 100, 600, 300});
        body.select(8, 4);
        mail.focus(&body);
        sim.bringToFront(&mail);
        sim.pasteboard().writeItems(userClipboard);
    }

    struct Result {
        std::optional<Insert::Target> target;
        Insert::Restore restore;
        int calls = 0;
        double time = -1;
    };

    // What a press of the shortcut records of the field's selection: the
    // field, its range and text, the text around it.
    static Capture selectionIn(SimElement& field, const RunningApp& app)
    {
        const QString text = field.selectedText();
        const AXRange range = field.selection();
        const QString whole = field.text().value_or(QString());
        SelectionPlace place{{{field.handle(), range, text}}, true, field.handle(), {}, {}};
        place.before = whole.mid(std::max<qsizetype>(0, range.location - SelectionPlace::kContext),
                                 std::min<qsizetype>(range.location, SelectionPlace::kContext));
        place.after = whole.mid(range.location + range.length, SelectionPlace::kContext);
        return Capture{text, std::nullopt, app, false, place};
    }

    // A capture of the application that recorded no selection (a copy read).
    static Capture appOnly(const RunningApp& app) { return Capture{{}, std::nullopt, app, true, {}}; }

    // Starts a paste; the result fills in when the completion comes. The
    // capture defaults to the body's selection now.
    std::shared_ptr<Result> paste(const QString& text, bool replacing, std::optional<Capture> capture = std::nullopt)
    {
        auto result = std::make_shared<Result>();
        if (!capture)
            capture = selectionIn(body, mail.runningApp());
        Insert::paste(sim.desktop(), text, *capture, replacing, [this, result](Insert::Target target, Insert::Restore restore) {
            result->target = target;
            result->restore = std::move(restore);
            result->time = sim.queue().now();
            ++result->calls;
        });
        return result;
    }

    std::shared_ptr<Result> pasteAndSettle(const QString& text, bool replacing)
    {
        auto result = paste(text, replacing);
        sim.queue().advance(10);
        return result;
    }

    // The messages logged so far, without their time stamps.
    QStringList logLines()
    {
        Log::flush();
        QFile file(home.path() + QStringLiteral("/Tarvane/debug.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  "));
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << QString(line).remove(stamp);
        return lines;
    }

    int countPosted(std::uint32_t keyCode, std::uint64_t flags)
    {
        int count = 0;
        for (const auto& event : sim.input().posted())
            count += event.kind == SimEvent::Kind::Key && event.keyCode == keyCode && event.flags == flags;
        return count;
    }

    QTemporaryDir home;
    SimDesktop sim;
    SimApplication& mail = sim.addApplication(101, QStringLiteral("Courrier"));
    SimElement& window = mail.addWindow();
    SimElement& subject = window.addChild(QStringLiteral("AXTextField"));
    SimElement& body = window.addChild(QStringLiteral("AXTextArea"));
    const std::vector<PasteboardItem> userClipboard{
        {{kPlainTextType, QByteArray("presse-papiers de l'utilisateur")},
         {QStringLiteral("text/html"), QByteArray("<b>presse-papiers</b>")}},
        {{QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n", 8)}}};
};

} // namespace tarvane::testing
