#include "model/Graphemes.h"

#include <QList>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tarvane {
namespace {

// The boundary finder over the whole text, as the count must come out.
qsizetype referenceGraphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

TEST(GraphemeCountTest, CountsClustersAsTheBoundaryFinderDoes)
{
    const QList<QString> texts{
        "", "a", "mot ", "\n\n", "a\r\nb\r\n", "\r\r\n\n",
        u"été à l’école « oui »"_qs,
        u"e\u0301te\u0301 a\u0300"_qs,         // combining accents after ASCII letters
        u"\u00e9\u0301 \u00ff\u0308"_qs,      // and after Latin-1 ones
        u"x\u00ad\u0301y"_qs,                 // soft hyphen
        u"\u00a9\ufe0f \u00ae\u200d\U0001F642 \u00a9\u200d\u00a9"_qs,
        u"a\U0001F469\u200d\U0001F467b"_qs,    // family joined by ZWJ
        u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EB"_qs, // flags, one regional letter left over
        u"a\u0915\u094d\u0937b"_qs,           // Devanagari conjunct
        u"\u1100\u1161\u11a8 \ud55c"_qs,       // Hangul jamo
        u"a\u0600b\u0600 "_qs,                 // prepended mark
        u"z\u0e33 \u0e01\u0e33"_qs,            // Thai spacing mark
        QString(QChar(0xd83d)) + "ab" + QChar(0xde42) + "c", // lone surrogates
    };
    for (const QString& text : texts)
        EXPECT_EQ(graphemeCount(text), referenceGraphemeCount(text)) << text.toStdString();

    // Mostly characters that count one each, with now and then one that
    // joins or splits clusters.
    QString plain = "\n";
    for (char16_t u = 0x20; u < 0x7F; ++u)
        plain += QChar(u);
    for (char16_t u = 0xA0; u <= 0xFF; ++u)
        plain += QChar(u);
    plain += u"\u2013\u2014\u2018\u2019\u201C\u201D\u2026\u202F\u20AC"_qs;
    EXPECT_EQ(graphemeCount(plain), plain.size());
    const QString others = u"\r\t\u0301\u200d\ufe0f\u0600\u0e33\u1161\u2028\u203c\U0001F642"_qs;
    QRandomGenerator random(7);
    for (int i = 0; i < 20000; ++i) {
        QString text;
        for (int length = random.bounded(12); length > 0; --length) {
            const bool other = random.bounded(8) == 0;
            const QString& from = other ? others : plain;
            text += from[random.bounded(from.size())];
        }
        ASSERT_EQ(graphemeCount(text), referenceGraphemeCount(text)) << text.toStdString();
    }
}

} // namespace
} // namespace tarvane
