/*
 * Checks both directions of clipboard naming: which offered types are read and in what order they
 * are tried, and under which names our own content is offered. Text is the special case in both,
 * as one plain text goes by several names, one of them in Latin-1. The functions are called
 * directly with lists of names and bytes, without a Wayland connection.
 */
#include "platform/wayland/WaylandClipboardTypes.h"

#include <gtest/gtest.h>

#include <map>

// QString is in the global namespace, and so must this be for GoogleTest to find it.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tarvane {
namespace {

namespace Types = WaylandClipboardTypes;
using Candidate = Types::Candidate;
using TypeRead = Types::TypeRead;

std::vector<QString> names(std::initializer_list<const char*> list)
{
    std::vector<QString> out;
    for (const char* name : list)
        out.push_back(QString::fromLatin1(name));
    return out;
}

TEST(WaylandClipboardTypes, TheTextTypesBecomeOnePlainTextAtTheFirstOnesPlace)
{
    // As GTK 3 offers a text on Wayland.
    const auto gtk = names({"text/html", "UTF8_STRING", "COMPOUND_TEXT", "TEXT", "STRING", "text/plain;charset=utf-8",
                            "text/plain"});
    // Seven names become three reads. The text stands second, where UTF8_STRING was, but its
    // candidates are listed by preference, not in the order offered; STRING comes last, flagged
    // for conversion.
    EXPECT_EQ(Types::readPlan(gtk),
              (std::vector<TypeRead>{{QStringLiteral("text/html"), {{QStringLiteral("text/html")}}},
                                     {kPlainTextType,
                                      {{QStringLiteral("text/plain;charset=utf-8")},
                                       {QStringLiteral("UTF8_STRING")},
                                       {QStringLiteral("text/plain")},
                                       {QStringLiteral("STRING"), true}}},
                                     {QStringLiteral("COMPOUND_TEXT"), {{QStringLiteral("COMPOUND_TEXT")}}}}));
    // A Latin-1 STRING alone is converted; TEXT alone is no text of its own.
    EXPECT_EQ(Types::textCandidates(names({"STRING"})), (std::vector<Candidate>{{QStringLiteral("STRING"), true}}));
    // In Latin-1 é is the single byte e9; in UTF-8 it is the two bytes c3 a9.
    EXPECT_EQ(Types::asUtf8({QStringLiteral("STRING"), true}, QByteArray("caf\xe9")), QByteArray("caf\xc3\xa9"));
    EXPECT_EQ(Types::readPlan(names({"TEXT", "image/png"})),
              (std::vector<TypeRead>{{QStringLiteral("image/png"), {{QStringLiteral("image/png")}}}}));
    // Charset names come in either case.
    EXPECT_EQ(Types::textCandidates(names({"text/plain;charset=UTF-8"})),
              (std::vector<Candidate>{{QStringLiteral("text/plain;charset=UTF-8")}}));
}

TEST(WaylandClipboardTypes, NamesThatDescribeTheTransferAreNotContent)
{
    // Five names leave one read, as the repeated image/png is taken once.
    const auto qt = names({"TARGETS", "application/x-qt-image", "image/png", "image/png", "SAVE_TARGETS"});
    EXPECT_EQ(Types::readPlan(qt), (std::vector<TypeRead>{{QStringLiteral("image/png"), {{QStringLiteral("image/png")}}}}));
    EXPECT_TRUE(Types::readPlan({}).empty());
}

TEST(WaylandClipboardTypes, OurContentIsOfferedOnceUnderEveryNameOfText)
{
    const std::vector<PasteboardItem> items{
        {{QStringLiteral("text/html"), QByteArray("<b>é</b>")}, {kPlainTextType, QStringLiteral("é").toUtf8()}},
        {{QStringLiteral("text/html"), QByteArray("later")}, {QStringLiteral("image/png"), QByteArray("\x89PNG")}}};
    const auto offered = Types::offeredTypes(items);
    // A map keeps one entry per name, so the equal sizes checked next show that the list repeats
    // none.
    std::map<QString, QByteArray> byName(offered.begin(), offered.end());
    EXPECT_EQ(byName.size(), offered.size()) << "every name once";
    EXPECT_EQ(offered.front().first, QStringLiteral("text/html")) << "the owner's order first";
    EXPECT_EQ(byName[QStringLiteral("text/html")], QByteArray("<b>é</b>")) << "the first item wins";
    EXPECT_EQ(byName[QStringLiteral("image/png")], QByteArray("\x89PNG"));
    // TEXT is offered to others here, although readPlan skips it when they offer it.
    for (const char* name : {"text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "TEXT"})
        EXPECT_EQ(byName[QString::fromLatin1(name)], QStringLiteral("é").toUtf8()) << name;
    EXPECT_EQ(byName[QStringLiteral("STRING")], QByteArray("\xe9"));
    // No text, no names of text.
    EXPECT_EQ(Types::offeredTypes({{{QStringLiteral("image/png"), QByteArray("p")}}}).size(), 1u);
    EXPECT_TRUE(Types::offeredTypes({}).empty());
}

} // namespace
} // namespace tarvane
