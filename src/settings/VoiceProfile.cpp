#include "settings/VoiceProfile.h"

#include "model/Graphemes.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "model/PrivateFiles.h"
#include "model/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace tarvane::VoiceProfile {

namespace {

const QString kPieceHeader = u"\n\n--- message ---\n"_s;
constexpr qsizetype kPieceHeaderLength = 18;
constexpr qsizetype kShortestText = 41;
// A message, even with its quoted thread and an attachment or two, stays
// within a few megabytes. A larger file is an archive, a log or a disk image
// named like text: it is skipped rather than read whole into memory.
constexpr qint64 kLargestMessage = 8 * 1024 * 1024;

// Unicode category Zs, and the tab.
bool isSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Categories Z*, U+0009 to U+000D and U+0085.
bool isSpaceOrLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85)
        return true;
    const auto category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph;
}

// Returns a view into the caller's text, so that text must outlive the result. A string that is
// stripped entirely gives an empty view, as begin stops at end.
template <typename Predicate>
QStringView trimmed(QStringView text, Predicate strip)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text[begin]))
        ++begin;
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// A line as the rules compare it: trimmed of spaces and composed, so that a
// decomposed "é" matches as the written one does.
QString comparable(QStringView line)
{
    return trimmed(line, isSpace).toString().normalized(QString::NormalizationForm_C);
}

// Every line-break character ends a line of its own: CR LF gives an empty line.
std::vector<QStringView> splitLines(QStringView text)
{
    // The pieces are views into the text, not copies. There is at least one, even for an empty
    // text, and a break at the end adds an empty last line.
    std::vector<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i])) {
            lines.push_back(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    lines.push_back(text.sliced(start));
    return lines;
}

// Where the body starts: after the first blank line, when a header line comes before it.
std::size_t bodyStart(const std::vector<QStringView>& lines)
{
    static const std::array<QLatin1StringView, 3> headers{"From:"_L1, "Subject:"_L1, "Date:"_L1};
    for (std::size_t blank = 0; blank < lines.size(); ++blank) {
        // Only the first blank line decides. "From: a", "Subject: b", "", "Bonjour" gives 3, the
        // index of "Bonjour"; a blank line with no header before it gives 0, so ordinary text
        // keeps its first paragraph.
        if (!trimmed(lines[blank], isSpace).isEmpty())
            continue;
        for (std::size_t i = 0; i < blank; ++i) {
            for (const auto& header : headers) {
                if (lines[i].startsWith(header))
                    return blank + 1;
            }
        }
        return 0;
    }
    return 0;
}

// Recognises a phone's signature, a bare web address or a telephone number. Expects composed text,
// since the "é" of the first prefix is compared as a single character.
bool signatureStart(const QString& line)
{
    if (line.startsWith(u"Envoyé de mon"_s) || line.startsWith("Sent from my"_L1))
        return true;
    if (line.startsWith("www."_L1) && !line.contains(u' '))
        return true;
    static constexpr QLatin1StringView telephone("+0123456789 .-()");
    qsizetype digits = 0;
    for (const QChar c : line) {
        if (!telephone.contains(c))
            return false;
        digits += c.isDigit() ? 1 : 0;
    }
    // A line made only of telephone characters needs nine digits: "06 12 34 56 78" has ten and
    // counts, while the date "12.05.2024" has eight and does not. An empty line has none, so
    // paragraph breaks do not end the message.
    return digits >= 9;
}

// drop leaves out one line; stop leaves out the line and the rest of the message.
enum class Verdict { keep, drop, stop };

// Takes the line itself and a window of that line joined to the next two. Mail programs wrap the
// sentence that introduces a quote, so "Le 3 mars 2025 à 10:12," followed by "quelqu'un a écrit :"
// is recognised only in the window. Quoted lines are tested first, so they are dropped without
// ending the message, and a reply written below them is kept.
Verdict judge(const QString& line, const QString& window)
{
    if (line.startsWith(u'>'))
        return Verdict::drop;
    if (window.startsWith("Le "_L1) && window.contains(u" a écrit :"_s))
        return Verdict::stop;
    if (window.startsWith("On "_L1) && window.contains("wrote:"_L1))
        return Verdict::stop;
    if (window.startsWith("De :"_L1) || window.startsWith("From:"_L1))
        return Verdict::stop;
    if (line.startsWith("-----Message d'origine"_L1) || line.startsWith("-----Original Message"_L1))
        return Verdict::stop;
    // The line arrives trimmed, so the usual "-- " delimiter with its trailing space matches too,
    // whereas "---" does not.
    if (line == "--"_L1 || signatureStart(line))
        return Verdict::stop;
    if (line.startsWith("Content-Type:"_L1) || line.startsWith("Content-Transfer-Encoding:"_L1))
        return Verdict::drop;
    return Verdict::keep;
}

QString extensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot in first place does not start an extension: ".txt" gives an empty one, while
    // "notes.MD" gives "md".
    return dot > 0 ? fileName.sliced(dot + 1).toLower() : QString();
}

bool isReadable(const QString& fileName)
{
    return readable().contains(extensionOf(fileName));
}

struct Candidate {
    // As the file system names it: a name need not be valid UTF-8.
    QByteArray path;
    // Nanoseconds since the epoch; nothing when the date could not be read.
    std::optional<qint64> modified;
};

std::optional<qint64> modificationTime(int folder, const char* name)
{
    struct stat status {};
    if (::fstatat(folder, name, &status, 0) != 0)
        return std::nullopt;
    return qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

bool isCancelled(const Cancelled& cancelled)
{
    return cancelled && cancelled();
}

// Every entry under `folder` at any depth, hidden ones included. A link is an
// entry of its own and is not followed into: one to a folder above would
// never end.
void walk(const QByteArray& folder, std::vector<Candidate>& candidates, const Cancelled& cancelled)
{
    std::vector<QByteArray> folders;
    {
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), &::closedir);
        if (!dir)
            return;
        const int fd = ::dirfd(dir.get());
        while (const dirent* entry = ::readdir(dir.get())) {
            if (isCancelled(cancelled))
                return;
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            QByteArray path = folder + '/' + name;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat status {};
                isFolder = ::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
            }
            if (isReadable(QFile::decodeName(name)))
                candidates.push_back({path, modificationTime(fd, name)});
            if (isFolder)
                folders.push_back(std::move(path));
        }
    }
    // One folder open at a time, however deep the tree.
    for (const QByteArray& inner : folders)
        walk(inner, candidates, cancelled);
}

void collect(const QString& location, std::vector<Candidate>& candidates, const Cancelled& cancelled)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(location));
    struct stat status {};
    if (::stat(path.constData(), &status) != 0)
        return;
    if (S_ISDIR(status.st_mode)) {
        walk(path, candidates, cancelled);
        return;
    }
    if (isReadable(QFileInfo(location).fileName()))
        candidates.push_back({path, modificationTime(AT_FDCWD, path.constData())});
}

// Newest first, undated last; equal dates keep their order.
void sortByDate(std::vector<Candidate>& candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // When b has no date, a comes first only if it has one; two undated files therefore
        // compare as equal, which the sort requires.
        if (!b.modified)
            return a.modified.has_value();
        return a.modified && *a.modified > *b.modified;
    });
}

// Windows-1252, the mail programs' "Latin-1": ISO 8859-1 with printable
// characters (’ œ € …) in place of the controls 0x80 to 0x9F. Nothing when a
// byte is one of the five it leaves unassigned.
std::optional<QString> fromWindows1252(const QByteArray& bytes)
{
    static constexpr char16_t kHigh[32] = {
        u'\u20AC', 0,        u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
        u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', 0,        u'\u017D', 0,
        0,        u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
        u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', 0,        u'\u017E', u'\u0178',
    };
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        const char16_t c = value >= 0x80 && value <= 0x9F ? kHigh[value - 0x80] : char16_t(value);
        if (c == 0 && value != 0)
            return std::nullopt;
        *out++ = QChar(c);
    }
    return text;
}

// Text as UTF-8, else as Windows-1252; nothing when a file is neither, or
// more than a message (which is said in the log).
std::optional<QString> readNative(const QByteArray& path)
{
    const RegularFile::Content file = RegularFile::read(path, kLargestMessage);
    if (file.status == RegularFile::Status::tooLarge)
        Log::write(u"écrits : "_s + QFile::decodeName(path) + u" ignoré, "_s
                   + QString::number(file.size / (1024 * 1024)) + u" Mo : bien plus qu'un message"_s);
    if (file.status != RegularFile::Status::read)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(file.bytes);
    if (!utf8.hasError())
        return text;
    return fromWindows1252(file.bytes);
}

} // namespace

const QString& templateText()
{
    static const QString text = QStringList{
        u"# Ma voix"_s,
        QString(),
        u"Ce fichier décrit comment j'écris. Tarvane l'injecte dans le prompt quand"_s,
        u"le registre « Familier » est actif."_s,
        QString(),
        u"Il peut être écrit à la main, ou reconstruit à partir de mes vrais messages :"_s,
        u"Réglages → « Analyser mes écrits… »."_s,
        QString(),
        u"## Ton"_s,
        QString(),
        u"- (à compléter)"_s,
        QString(),
        u"## Tics de langue"_s,
        QString(),
        u"- (à compléter)"_s,
        QString(),
        u"## Ce que je ne fais jamais"_s,
        QString(),
        u"- (à compléter)"_s,
    }.join(u'\n');
    return text;
}

const QStringList& readable()
{
    // Written in lower case and without the dot, the form extensionOf returns.
    static const QStringList extensions{u"txt"_s, u"md"_s, u"eml"_s, u"emlx"_s, u"text"_s, u"markdown"_s};
    return extensions;
}

QString filePath()
{
    return Paths::support() + u"/voix.md"_s;
}

void ensureFileExists()
{
    if (!QFileInfo::exists(filePath()))
        write(templateText());
}

// Returns nothing on success and the error text on failure. QSaveFile writes to a temporary file
// and replaces the target on commit, so a failed write leaves the former profile in place.
std::optional<QString> write(const QString& text)
{
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The writer's own style and words are for the user alone.
    file.setPermissions(PrivateFiles::fileMode);
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> readText(const QString& path)
{
    return readNative(QFile::encodeName(path));
}

bool isSignatureStart(const QString& line)
{
    return signatureStart(line.normalized(QString::NormalizationForm_C));
}

// Cuts the headers, then judges the remaining lines in turn. The composed and trimmed forms serve
// only for comparison; the lines kept are the original ones, with their indentation.
QString stripMailNoise(const QString& text)
{
    const std::vector<QStringView> all = splitLines(text);
    const std::vector<QStringView> lines(all.begin() + static_cast<std::ptrdiff_t>(bodyStart(all)), all.end());
    std::vector<QString> forms;
    forms.reserve(lines.size());
    for (const QStringView line : lines)
        forms.push_back(comparable(line));

    QStringList kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QString window = forms[i];
        for (std::size_t next = i + 1; next < lines.size() && next <= i + 2; ++next)
            window += u' ' + forms[next];
        const Verdict verdict = judge(forms[i], window);
        if (verdict == Verdict::stop)
            break;
        if (verdict == Verdict::keep)
            kept.append(lines[i].toString());
    }
    // The view points into the temporary joined string, so it must become a QString within this
    // same expression.
    return trimmed(kept.join(u'\n'), isSpaceOrLineBreak).toString();
}

QString gatherCorpus(const QStringList& locations, qsizetype limit, const Cancelled& cancelled)
{
    std::vector<Candidate> candidates;
    for (const QString& location : locations)
        collect(location, candidates, cancelled);
    sortByDate(candidates);

    QString corpus;
    qsizetype length = 0;
    qsizetype lastPiece = 0;
    qsizetype lengthBeforeLast = 0;
    for (const Candidate& candidate : candidates) {
        if (length >= limit || isCancelled(cancelled))
            break;
        const auto text = readNative(candidate.path);
        if (!text)
            continue;
        const QString cleaned = stripMailNoise(*text);
        const qsizetype cleanedLength = graphemeCount(cleaned);
        if (cleanedLength < kShortestText)
            continue;
        lastPiece = corpus.size();
        lengthBeforeLast = length;
        corpus += kPieceHeader;
        corpus += cleaned;
        length += kPieceHeaderLength + cleanedLength;
    }
    if (length > limit)
        corpus.truncate(lastPiece + graphemePrefixLength(corpus.sliced(lastPiece), limit - lengthBeforeLast));
    return corpus;
}

} // namespace tarvane::VoiceProfile
