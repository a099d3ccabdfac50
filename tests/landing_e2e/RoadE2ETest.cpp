// The whole road as a person takes it, in a word processor and in webmail:
// the shortcut, "Corriger", the answer from the real claude CLI against the
// loopback Messages API, Return; then the whole document is read back.
#include "E2EDesktop.h"
#include "MessagesServer.h"
#include "RealApplications.h"
#include "TarvaneApp.h"

#include "support/QtTestEnvironment.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace tarvane::e2e {
namespace {

using namespace Qt::Literals::StringLiterals;
using Kind = RealApplication::Kind;

const QString kAnswer = u"Texte corrigé par Tarvane."_s;

struct RoadCase {
    const char* name;
    Kind app;
    QString contents;
    QString selected;
    QString expected;
};

const QString kFive = u"Premier paragraphe.\nDeuxième paragraphe du texte.\nTroisième paragraphe.\n"
                      "Quatrième paragraphe.\nCinquième et dernier paragraphe."_s;
const QString kWebmail =
    u"<p><input aria-label=\"Objet\" value=\"Réunion\"></p>"
    "<div id=\"corps\" contenteditable=\"true\" style=\"border:1px solid;padding:4px\">"
    "<div>Bonjour Claire,</div><div>Peux-tu relire ce paragraphe ?</div><div>Merci, Paul</div></div>"
    "<script>document.getElementById('corps').focus()</script>"_s;

class RoadInRealApplications : public ::testing::TestWithParam<RoadCase> {
protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh run -- ...)";
        if (!QFileInfo(QStringLiteral(CLAUDE_CLI)).isExecutable())
            GTEST_SKIP() << "the claude CLI is not installed; run scripts/install-claude.sh";
        desk_ = std::make_unique<E2EDesktop>();
    }

    std::unique_ptr<E2EDesktop> desk_;
};

TEST_P(RoadInRealApplications, ReturnWritesTheAnswerInPlaceOfTheSelection)
{
    const RoadCase& c = GetParam();
    RealApplication app(c.app, *desk_);
    if (!app.available())
        GTEST_SKIP() << app.name() << " is not installed";

    test::MessagesServer server;
    ASSERT_TRUE(server.listen());
    server.script({{{kAnswer}, 60, std::nullopt}});
    QProcessEnvironment claude;
    claude.insert(u"ANTHROPIC_BASE_URL"_s, server.baseUrl());
    claude.insert(u"ANTHROPIC_API_KEY"_s, u"sk-ant-test"_s);
    for (const char* name : {"DISABLE_TELEMETRY", "DISABLE_ERROR_REPORTING", "DISABLE_AUTOUPDATER",
                             "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"})
        claude.insert(QString::fromLatin1(name), u"1"_s);
    TarvaneApp tarvane({{"claudePath", QStringLiteral(CLAUDE_CLI)}, {"insertMode", u"replace"_s}}, claude);
    ASSERT_TRUE(tarvane.start());

    ASSERT_TRUE(app.open(c.contents, QString::fromLatin1(c.name))) << app.name() << " did not show the document";
    desk_->keys(u"ctrl+Home Down Home shift+End"_s);
    desk_->keys(u"ctrl+alt+a"_s);
    ASSERT_TRUE(tarvane.waitForLogStartingWith(u"popup : affiché"_s)) << qPrintable(tarvane.logLines().join(u'\n'));
    EXPECT_TRUE(tarvane.logLines().filter(u"lecture : "_s).constFirst().contains(u"par accessibilité"_s))
        << qPrintable(tarvane.logLines().join(u'\n'));
    spinFor(0.3);
    desk_->keys(u"3"_s);
    ASSERT_TRUE(spinUntil([&] { return !server.streamedMessages().isEmpty(); }, 30))
        << qPrintable(tarvane.logLines().join(u'\n'));
    EXPECT_TRUE(server.streamedMessages().front().body.contains(c.selected.toUtf8()))
        << "the request holds the selection";
    ASSERT_TRUE(tarvane.waitForLogStartingWith(u"claude : fin"_s, 30)) << qPrintable(tarvane.logLines().join(u'\n'));
    spinFor(0.5);
    screenshot(u"/tmp/road-%1-answer.png"_s.arg(QString::fromLatin1(c.name)));
    desk_->keys(u"Return"_s);
    ASSERT_TRUE(tarvane.waitForLog([](const QString& line) {
        return line.startsWith(u"insertion : vérification"_s) || line.startsWith(u"insertion : ABANDON"_s);
    }, 15)) << qPrintable(tarvane.logLines().join(u'\n'));
    spinFor(1);
    screenshot(u"/tmp/road-%1-written.png"_s.arg(QString::fromLatin1(c.name)));

    const QString shown = app.documentText().value_or(QString());
    EXPECT_EQ(shown, c.expected) << qPrintable(tarvane.logLines().join(u'\n'));
    EXPECT_EQ(tarvane.logLines().filter(u"vérification — texte présent"_s).size(), 1);
    if (c.app == Kind::firefox) {
        EXPECT_EQ(app.fieldValue(u"Objet"_s), u"Réunion"_s);
    }
    if (const auto saved = app.savedText()) {
        EXPECT_EQ(saved->trimmed(), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoadInRealApplications,
    ::testing::Values(
        RoadCase{"roadWriter", Kind::writer, kFive, u"Deuxième paragraphe du texte."_s,
                 u"Premier paragraphe.\n"_s + kAnswer
                     + u"\nTroisième paragraphe.\nQuatrième paragraphe.\nCinquième et dernier paragraphe."_s},
        RoadCase{"roadWebmail", Kind::firefox, kWebmail, u"Peux-tu relire ce paragraphe ?"_s,
                 u"Réunion\nBonjour Claire,\n"_s + kAnswer + u"\nMerci, Paul"_s}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvane::e2e
