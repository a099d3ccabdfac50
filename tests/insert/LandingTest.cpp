/*
 * Checks the text rules around a paste, with plain strings and no desktop. judge compares a
 * field's text after the paste with the change that was meant and returns a verdict; comparable
 * evens out the spellings applications give to the same text; appended decides which white space
 * goes around an answer written after a selection. Each test runs a table of independent rows.
 */
#include "insert/Landing.h"
#include "insert/Place.h"
#include "model/PlainText.h"

#include <gtest/gtest.h>

namespace tarvane::Insert {
namespace {

const char* name(Verdict verdict)
{
    // The switch has no default label, so a compiler can warn when a verdict is added without a
    // name here.
    switch (verdict) {
    case Verdict::landed: return "landed";
    case Verdict::unchanged: return "unchanged";
    case Verdict::otherwise: return "otherwise";
    }
    return "?";
}

TEST(Landing, OnlyTheExpectedTextCountsAsALanding)
{
    struct Case {
        const char* name;
        // The rows fill this in order with the text before, the offset of the change if known, the
        // text taken out and the text put in. An append takes out nothing.
        Change change;
        QString after;
        Verdict verdict;
    };
    // "Deux trois." starts at offset 4 and has 11 characters, so 15 is the place just after it.
    const QString doc = QStringLiteral("Un. Deux trois. Quatre.");
    // An answer equal to the selection leaves the text as it was and still counts as landed, so
    // the expected text has to be looked for before "unchanged" is concluded. With no known offset
    // every possible place counts: "ab" with "ba" put in at 1 gives "abab", although it looks as
    // if "ab" had been added at the end. "ab ab cdb" fits none of the three places, since a "b" is
    // left over.
    const Case cases[] = {
        // Where the selection was is known.
        {"replaced in place", {doc, 4, QStringLiteral("Deux trois."), QStringLiteral("Cinq.")},
         QStringLiteral("Un. Cinq. Quatre."), Verdict::landed},
        {"appended in place", {doc, 15, QString(), QStringLiteral(" Cinq.")},
         QStringLiteral("Un. Deux trois. Cinq. Quatre."), Verdict::landed},
        {"the same answer as the selection", {doc, 4, QStringLiteral("Deux trois."), QStringLiteral("Deux trois.")},
         doc, Verdict::landed},
        {"nothing happened", {doc, 4, QStringLiteral("Deux trois."), QStringLiteral("Cinq.")}, doc,
         Verdict::unchanged},
        {"appended at another place", {doc, 15, QString(), QStringLiteral(" Cinq.")},
         QStringLiteral("Un. Cinq. Deux trois. Quatre."), Verdict::otherwise},
        {"written twice", {doc, 15, QString(), QStringLiteral(" Cinq.")},
         QStringLiteral("Un. Deux trois. Cinq. Cinq. Quatre."), Verdict::otherwise},
        {"more text went than the selection", {doc, 4, QStringLiteral("Deux trois."), QStringLiteral("Cinq.")},
         QStringLiteral("Un. Cinq."), Verdict::otherwise},
        {"glued to the end instead", {doc, 4, QStringLiteral("Deux trois."), QStringLiteral("Cinq.")},
         QStringLiteral("Un. Deux trois. Quatre.Cinq."), Verdict::otherwise},
        // Where the selection was is not known: any one place will do.
        {"inserted somewhere", {doc, std::nullopt, QString(), QStringLiteral("X")},
         QStringLiteral("Un. DeuxX trois. Quatre."), Verdict::landed},
        {"replaced one occurrence", {QStringLiteral("ab ab ab"), std::nullopt, QStringLiteral("ab"), QStringLiteral("cd")},
         QStringLiteral("ab cd ab"), Verdict::landed},
        {"a repeated text", {QStringLiteral("ab"), std::nullopt, QString(), QStringLiteral("ba")},
         QStringLiteral("abab"), Verdict::landed},
        {"replaced a text that was not the selection",
         {QStringLiteral("ab ab ab"), std::nullopt, QStringLiteral("ab"), QStringLiteral("cd")},
         QStringLiteral("ab ab cdb"), Verdict::otherwise},
        {"nothing happened anywhere", {doc, std::nullopt, QStringLiteral("Un."), QStringLiteral("Deux.")}, doc,
         Verdict::unchanged},
        {"an empty field took the answer", {QString(), std::nullopt, QString(), QStringLiteral("Bonjour")},
         QStringLiteral("Bonjour"), Verdict::landed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(name(judge(c.change, c.after)), name(c.verdict));
    }
}

// An application keeps what it is given in its own way; that is still the
// expected text.
TEST(Landing, TheApplicationsOwnSpellingOfTheSameTextCountsAsTheSame)
{
    struct Case {
        const char* name;
        QString before;
        qsizetype at;
        QString inserted;
        QString after;
    };
    const Case cases[] = {
        {"Windows line breaks", QStringLiteral("a\r\nb"), 1, QStringLiteral("X\nY"), QStringLiteral("aX\r\nY\r\nb")},
        {"paragraph separators", QStringLiteral("ab"), 1, QStringLiteral("X\nY"), QStringLiteral("aX\u2029Yb")},
        {"no-break spaces", QStringLiteral("a b"), 3, QStringLiteral(" : oui"), QStringLiteral("a b\u00a0: oui")},
        {"object characters around an image", QStringLiteral("a\uFFFCb"), 3, QStringLiteral("X"), QStringLiteral("a\uFFFCbX")},
        {"a byte order mark after an emoji", QStringLiteral("a"), 1, QStringLiteral("😀 !"), QStringLiteral("a😀\uFEFF !")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(name(judge({c.before, c.at, QString(), c.inserted}, c.after)), "landed");
    }
    // A carriage return with its line feed gives one break, not two. The last three special
    // characters vanish, which brings "e" and "f" together.
    EXPECT_EQ(comparable(QStringLiteral("a\r\nb\rc\u2028d\u00a0e\uFFFC\uFEFF\u200Bf")), QStringLiteral("a\nb\nc\nd ef"));
}

// An answer written after a selection is set apart from it as a person would.
TEST(Appended, TheAnswerIsSetApartFromTheSelectionAsAPersonWould)
{
    struct Case {
        const char* name;
        QString text;
        // Offset in the text where the selection ends and the answer goes in.
        qsizetype end;
        bool singleLine;
        QString answer;
        QString goes;
    };
    // Offset 15 is the line break after "Claire.", 23 falls between the "n" and the "s" of
    // "viens", and 32 is the space after the question mark.
    const QString mail = QStringLiteral("Bonjour Claire.\nTu viens mardi ? Dis-moi.\nPaul");
    // At the end of a paragraph or of the text the answer gets a line of its own, but a field of
    // one line gets a space instead. Nothing is put in front when white space or nothing at all
    // comes before, or when the answer opens with a space itself. A space follows only when a word
    // comes next: inside "viens" the answer becomes " Oui. ", while before the comma of "un, deux"
    // it is " trois".
    const Case cases[] = {
        {"ends a paragraph", mail, 15, false, QStringLiteral("Oui."), QStringLiteral("\nOui.")},
        {"ends the text", mail, mail.size(), false, QStringLiteral("Oui."), QStringLiteral("\nOui.")},
        {"within a paragraph, before a space", mail, 32, false, QStringLiteral("Oui."), QStringLiteral(" Oui.")},
        {"within a word", mail, 23, false, QStringLiteral("Oui."), QStringLiteral(" Oui. ")},
        {"within a paragraph, before punctuation", QStringLiteral("un, deux"), 2, false, QStringLiteral("trois"),
         QStringLiteral(" trois")},
        {"after white space", QStringLiteral("Bonjour "), 8, false, QStringLiteral("Oui."), QStringLiteral("Oui.")},
        {"after a word's trailing space, before the next word", QStringLiteral("Premier paragraphe."), 8, false,
         QStringLiteral("Oui."), QStringLiteral("Oui. ")},
        {"an answer that opens with a space", mail, 15, false, QStringLiteral(" et toi"), QStringLiteral(" et toi")},
        {"a field of one line", QStringLiteral("Réunion"), 7, true, QStringLiteral("de mardi"), QStringLiteral(" de mardi")},
        {"nothing before", QString(), 0, false, QStringLiteral("Oui."), QStringLiteral("Oui.")},
        {"a paragraph separator after", QStringLiteral("fin\u2029suite"), 3, false, QStringLiteral("Oui."),
         QStringLiteral("\nOui.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as standard strings so that a failure prints readable text.
        EXPECT_EQ(appended(c.answer, c.text, c.end, c.singleLine).toStdString(), c.goes.toStdString());
    }
}

} // namespace
} // namespace tarvane::Insert
