/*
 * Decides from the texts alone whether a write did what it was meant to. Both readings and both
 * halves of the change pass through `comparable` first, so differences it levels out do not count.
 * A known place needs one exact check; otherwise the common start and end of the two texts narrow
 * down the places to try.
 */
#include "insert/Landing.h"

#include "model/PlainText.h"

#include <algorithm>

namespace tarvane::Insert {

namespace {

qsizetype commonPrefix(const QString& a, const QString& b)
{
    const qsizetype limit = std::min(a.size(), b.size());
    qsizetype n = 0;
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

qsizetype commonSuffix(const QString& a, const QString& b)
{
    const qsizetype limit = std::min(a.size(), b.size());
    qsizetype n = 0;
    while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

bool readsAsChanged(const QString& before, const QString& after, qsizetype at, const QString& removed,
                    const QString& inserted)
{
    // A place outside the text is refused here, before anything is compared.
    if (at < 0 || at + removed.size() > before.size())
        return false;
    if (after.size() != before.size() - removed.size() + inserted.size())
        return false;
    return QStringView(before).mid(at, removed.size()) == removed
           && QStringView(after).left(at) == QStringView(before).left(at)
           && QStringView(after).mid(at, inserted.size()) == inserted
           && QStringView(after).mid(at + inserted.size()) == QStringView(before).mid(at + removed.size());
}

} // namespace

Verdict judge(const Change& change, const QString& after)
{
    const QString before = comparable(change.before);
    const QString now = comparable(after);
    const QString removed = comparable(change.removed);
    const QString inserted = comparable(change.inserted);
    // Nothing to write cannot land.
    if (removed.isEmpty() && inserted.isEmpty())
        return now == before ? Verdict::unchanged : Verdict::otherwise;
    if (change.at) {
        // `at` indexes the raw text, and `comparable` may change lengths, so the place is measured
        // again as the length of the converted text before it.
        const qsizetype at = comparable(change.before.left(*change.at)).size();
        if (readsAsChanged(before, now, at, removed, inserted))
            return Verdict::landed;
        return now == before ? Verdict::unchanged : Verdict::otherwise;
    }
    // Replacing a text by itself leaves no trace, so an unchanged reading counts as landed then.
    if (now == before)
        return removed == inserted ? Verdict::landed : Verdict::unchanged;
    if (now.size() != before.size() - removed.size() + inserted.size())
        return Verdict::otherwise;
    // The change starts at or before the first difference and ends at or
    // after the last one; each is measured from its own end, so that a
    // repeated text ("ab" + "ab") still finds where the change can be.
    const qsizetype prefix = commonPrefix(before, now);
    const qsizetype suffix = commonSuffix(before, now);
    // With "one two" turned into "one six", the prefix is 4 and the suffix 0, so `first` = 7 - 3 -
    // 0 = 4 and `last` = min(4, 4) = 4: one place to try. If `first` exceeds `last`, no place
    // fits.
    const qsizetype first = std::max<qsizetype>(0, before.size() - removed.size() - suffix);
    const qsizetype last = std::min(prefix, before.size() - removed.size());
    for (qsizetype at = first; at <= last; ++at) {
        if (readsAsChanged(before, now, at, removed, inserted))
            return Verdict::landed;
    }
    return Verdict::otherwise;
}

} // namespace tarvane::Insert
