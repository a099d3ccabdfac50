/*
 * Runs the command line diagnostics on the simulated desktop and compares their French reports
 * word for word. diagnoseTarget finds an application by name and describes its composer, or
 * summarises the tree when there is none; diagnosePaste carries out a paste, reports it and then
 * tries to put the field and the clipboard back. The helpers collect the printed text in a string,
 * so a change of wording in a report has to be made here too.
 */
#include "InsertFixture.h"

#include "insert/Diagnostics.h"

namespace tarvane::testing {
namespace {

class DiagnosticsTest : public InsertFixture {
protected:
    DiagnosticsTest()
    {
        // Together with the fixture's Courrier these cover what a listing has to tell apart: a
        // regular application, an accessory and one with an empty name.
        sim.addApplication(202, QStringLiteral("Mousepad"));
        sim.addApplication(303, QStringLiteral("Démon"), ActivationPolicy::Accessory);
        sim.addApplication(404, QString());
    }

    QString target(const std::optional<QString>& name)
    {
        QString text;
        QTextStream out(&text);
        Insert::diagnoseTarget(sim.desktop(), name, out);
        return text;
    }

    QString pasteInto(const QString& name, const QString& text = QStringLiteral("TARVANE-TEST"))
    {
        QString printed;
        QTextStream out(&printed);
        // The paste advances through the simulated queue, so the wait handed in moves that queue
        // forward instead of sleeping.
        Insert::diagnosePaste(sim.desktop(), name, text, out, [this](double seconds) { sim.queue().advance(seconds); });
        return printed;
    }

    // An application whose only window holds no text field.
    SimApplication& calculator()
    {
        SimApplication& app = sim.addApplication(9, QStringLiteral("Calculatrice"));
        SimElement& win = app.addWindow();
        win.addChild(QStringLiteral("AXButton"));
        win.addChild(QStringLiteral("AXButton"));
        // This element is settable and has a frame, yet its role keeps it from being a composer,
        // so it shows up only among the modifiable values. Its 30.9 is printed as y=30: the
        // fraction is cut, not rounded.
        win.addChild(QStringLiteral("AXStaticText")).setText(QStringLiteral("0")).setSettable(true).setFrame({5, 30.9, 10, 10});
        return app;
    }
};

TEST_F(DiagnosticsTest, WithoutANameListsTheRegularApplications)
{
    // Démon is left out as an accessory, and the empty name is shown as a question mark.
    EXPECT_EQ(target(std::nullopt), QStringLiteral("Apps ouvertes :\n"
                                                   "  · Courrier\n"
                                                   "  · Mousepad\n"
                                                   "  · ?\n"
                                                   "\n"
                                                   "Usage : --diag-cible \"WhatsApp\"\n"));
}

TEST_F(DiagnosticsTest, RefusedWithoutAccessibility)
{
    // Mousepad is running, so the refusal comes from the missing permission and not from a failed
    // search.
    sim.accessibility().setTrusted(false);
    EXPECT_EQ(target(QStringLiteral("mousepad")), QStringLiteral("Accessibilité non accordée à Tarvane.\n"));
    EXPECT_EQ(pasteInto(QStringLiteral("mousepad")), QStringLiteral("Accessibilité non accordée à Tarvane.\n"));
    EXPECT_EQ(sim.accessibility().prompts(), 0) << "the diagnostics never prompt";
}

TEST_F(DiagnosticsTest, NamesAreMatchedInAnyCaseAmongRegularApplications)
{
    // Notepad contains "pad" as well; Mousepad was added first and is the one taken.
    sim.addApplication(505, QStringLiteral("Notepad"));
    EXPECT_TRUE(target(QStringLiteral("PAD")).startsWith(QStringLiteral("App : Mousepad (pid 202)\n")));
    EXPECT_EQ(target(QStringLiteral("Démon")), QStringLiteral("App « Démon » introuvable parmi les apps ouvertes.\n"));
}

TEST_F(DiagnosticsTest, DescribesTheComposerAndItsAttributes)
{
    // The names are read from the simulation, so giving its elements another attribute does not
    // break the expected text. The other values follow from the fixture: "Bonjour Paul" has 12
    // characters, and the selection of 4 from offset 8 is "Paul".
    const QString names = sim.accessibility().attributeNames(body.handle()).join(QStringLiteral(", "));
    EXPECT_EQ(target(QStringLiteral("cour")), QStringLiteral("App : Courrier (pid 101)\n"
                                                              "Zone de saisie trouvée : rôle=AXTextArea y=100\n"
                                                              "  attributs : ")
                                                  + names
                                                  + QStringLiteral("\n"
                                                                   "  AXValue lisible : oui (12 car.)\n"
                                                                   "  AXNumberOfCharacters = 12\n"
                                                                   "  AXSelectedTextRange = {location 8, length 4}\n"));
}

TEST_F(DiagnosticsTest, UnreadableValuesAndAPlaceholder)
{
    body.fail(QStringLiteral("AXValue")).fail(QStringLiteral("AXNumberOfCharacters"));
    body.override(QStringLiteral("AXPlaceholderValue"), QStringLiteral("Écrire un message"));
    const QStringList lines = target(QStringLiteral("courrier")).split(u'\n');
    // Three heading lines, four attribute lines and the empty piece after the last line break make
    // eight. A field without a placeholder, as in the test before, gets one line less.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.mid(3), (QStringList{QStringLiteral("  AXValue lisible : NON"),
                                         QStringLiteral("  AXNumberOfCharacters = nil"),
                                         QStringLiteral("  AXSelectedTextRange = {location 8, length 4}"),
                                         QStringLiteral("  AXPlaceholderValue = Écrire un message"), QString()}));
}

TEST_F(DiagnosticsTest, WithoutComposerSummarisesTheTree)
{
    calculator();
    // The window counts as an element, hence 4. Roles are listed by falling count, and of the two
    // found once the window, which is visited first, comes first.
    EXPECT_EQ(target(QStringLiteral("calc")), QStringLiteral("App : Calculatrice (pid 9)\n"
                                                              "Aucune zone de saisie modifiable trouvée.\n"
                                                              "\n"
                                                              "4 éléments parcourus. Rôles rencontrés :\n"
                                                              "  2×  AXButton\n"
                                                              "  1×  AXWindow\n"
                                                              "  1×  AXStaticText\n"
                                                              "Valeurs modifiables : AXStaticText y=30\n"));
}

TEST_F(DiagnosticsTest, TreeSummaryStopsAt2500AndShowsTwelveRoles)
{
    SimApplication& app = sim.addApplication(9, QStringLiteral("Grande"));
    SimElement& win = app.addWindow();
    // Each role gets one element more than its number, 1 + 2 + ... + 14 = 105 in all. They are
    // added before the cells, so the limit of 2500 cuts off cells only.
    for (int role = 0; role < 14; ++role)
        for (int i = 0; i <= role; ++i)
            win.addChild(QStringLiteral("R%1").arg(role, 2, 10, QLatin1Char('0')));
    for (int i = 0; i < 3000; ++i)
        win.addChild(QStringLiteral("AXCell"));
    QString text;
    QTextStream out(&text);
    Insert::dumpEditableCandidates(sim.accessibility(), app.runningApp(), out);
    QStringList expected{QString(), QStringLiteral("2500 éléments parcourus. Rôles rencontrés :"),
                         QStringLiteral("  2394×  AXCell")};  // 2500 − the window − 105 others
    // AXCell and R13 down to R03 make up the twelve roles shown. R02, R01, R00 and AXWindow, with
    // 3, 2, 1 and 1 elements, drop out.
    for (int role = 13; role >= 3; --role)
        expected << QStringLiteral("  %1×  R%2").arg(role + 1).arg(role, 2, 10, QLatin1Char('0'));
    expected << QStringLiteral("Valeurs modifiables : aucune") << QString();
    EXPECT_EQ(text.split(u'\n'), expected);
}

// The test leaves the user's field and clipboard as they were: the value,
// then the caret (or selection), and every type the clipboard held.
TEST_F(DiagnosticsTest, PasteReportsThenPutsTheFieldAndTheClipboardBack)
{
    struct Case {
        const char* name;
        QString text;
        bool refusesPaste;
        bool acceptsValueWrites;
        QString printed;
        QString left;
    };
    // The test text goes in after the selection, which in "Bonjour Paul" ends the text, hence the
    // line break before it. In the second row the field already held the test text, so finding it
    // there afterwards proves nothing and the target must be reported as none. In the third the
    // paste lands but the old value cannot be written back, so the report has to admit that the
    // field stays changed.
    const Case cases[] = {
        {"landed", QStringLiteral("Bonjour Paul"), false, true,
         QStringLiteral("Cible : champ déjà au focus\n"
                        "Contenu du champ après collage : « Bonjour Paul\nTARVANE-TEST »\n"
                        "Champ remis comme avant.\n"),
         QStringLiteral("Bonjour Paul")},
        {"held the text before, nothing landed", QStringLiteral("TARVANE-TEST d'avant"), true, true,
         QStringLiteral("Cible : aucune\n"
                        "Contenu du champ après collage : « TARVANE-TEST d'avant »\n"
                        "Champ remis comme avant.\n"),
         QStringLiteral("TARVANE-TEST d'avant")},
        {"value cannot be set back", QStringLiteral("Bonjour Paul"), false, false,
         QStringLiteral("Cible : champ déjà au focus\n"
                        "Contenu du champ après collage : « Bonjour Paul\nTARVANE-TEST »\n"
                        "Impossible de remettre le champ comme avant : il reste tel quel.\n"),
         QStringLiteral("Bonjour Paul\nTARVANE-TEST")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        body.setText(c.text).setAcceptsValueWrites(c.acceptsValueWrites);
        body.select(8, 4);
        mail.behaviour().refusesPaste = c.refusesPaste;
        sim.pasteboard().writeItems(userClipboard);

        EXPECT_EQ(pasteInto(QStringLiteral("courrier")), c.printed);
        EXPECT_EQ(body.text(), c.left);
        // A field that refuses value writes keeps the pasted text, so its row expects nothing of
        // the selection.
        if (c.acceptsValueWrites)
            EXPECT_EQ(body.selection(), (AXRange{8, 4})) << "the selection comes back after the value";
        EXPECT_EQ(sim.pasteboard().items(), userClipboard) << "the user's clipboard is back before the exit";
    }
}

TEST_F(DiagnosticsTest, AnEmptyTestTextNeverEmptiesTheField)
{
    // With nothing to insert no landing is reported, and the line about putting the field back is
    // absent too.
    EXPECT_EQ(pasteInto(QStringLiteral("courrier"), QString()),
              QStringLiteral("Cible : aucune\nContenu du champ après collage : « Bonjour Paul »\n"));
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Paul"));
}

TEST_F(DiagnosticsTest, PasteLooksAmongAllApplications)
{
    // Here the search takes in accessories: "démon" finds Démon, which the target diagnosis
    // reports as not found.
    EXPECT_EQ(pasteInto(QStringLiteral("zed")), QStringLiteral("App « zed » introuvable."
                                                               "\n"));
    EXPECT_EQ(pasteInto(QStringLiteral("démon")), QStringLiteral("Cible : aucune\n"))
        << "the accessory has no composer, so nothing more is printed";
}

} // namespace
} // namespace tarvane::testing
