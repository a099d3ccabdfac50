#include "RealApplications.h"

#include "E2EDesktop.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <csignal>
#include <deque>
#include <unistd.h>

namespace tarvane::e2e {

namespace {

using namespace Qt::Literals::StringLiterals;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// A flat OpenDocument text, one paragraph a line.
QByteArray flatDocument(const QString& paragraphs)
{
    QString body;
    for (const QString& paragraph : paragraphs.split(u'\n'))
        body += u"<text:p>"_s + escaped(paragraph) + u"</text:p>\n"_s;
    return (uR"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
)"_s + body + u"</office:text></office:body></office:document>\n"_s)
        .toUtf8();
}

// The paragraphs of a saved flat OpenDocument text, one a line.
std::optional<QString> paragraphsOf(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    QStringList paragraphs;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"p"_s && reader.namespaceUri().contains(u"text"_s))
            paragraphs << reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    if (reader.hasError())
        return std::nullopt;
    return paragraphs.join(u'\n');
}

const char* const kOfficeSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowDonation" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="WarnAlienFormat" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

// What a first start of Firefox would show instead of the page.
const char* const kFirefoxPreferences = R"(user_pref("accessibility.force_disabled", -1);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("startup.homepage_override_url", "");
user_pref("browser.startup.firstrunSkipsHomepage", true);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.policy.dataSubmissionPolicyBypassNotification", true);
user_pref("datareporting.policy.firstRunURL", "");
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("trailhead.firstrun.didSeeAboutWelcome", true);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("browser.translations.enable", false);
user_pref("app.update.auto", false);
user_pref("app.normandy.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("browser.newtabpage.enabled", false);
user_pref("browser.startup.page", 0);
user_pref("browser.uitour.enabled", false);
user_pref("extensions.pocket.enabled", false);
user_pref("browser.formfill.enable", false);
)";

QString windowTitle()
{
    const auto title = runTool(u"xdotool"_s, {u"getactivewindow"_s, u"getwindowname"_s});
    return title ? QString::fromUtf8(*title).trimmed() : QString();
}

void press(E2EDesktop& desk, const QString& keys)
{
    desk.keys(keys);
}

// Every text of an element: an object with text gives it, each object
// character replaced by the text of the object it stands for; any other gives
// its children's. Blocks are separated by a line break.
QString wholeText(Accessibility& ax, const AXElement& element, int depth = 0)
{
    constexpr int kMaxDepth = 24;
    static const QStringList inlineRoles{u"link"_s, u"image"_s, u"static"_s};
    if (depth > kMaxDepth)
        return {};
    if (const auto text = axGet<QString>(ax, element, u"AXValue"_s)) {
        QString whole;
        for (qsizetype i = 0, offset = 0; i < text->size(); ++i, ++offset) {
            if (text->at(i) != QChar(0xFFFC)) {
                whole += text->at(i);
                if (text->at(i).isHighSurrogate() && i + 1 < text->size())
                    whole += text->at(++i);
                continue;
            }
            const auto child = ax.parameterizedAttribute(element, u"AXEmbeddedObject"_s, AXRange{offset, 1});
            const AXElement* object = child ? std::get_if<AXElement>(&*child) : nullptr;
            if (!object)
                continue;
            const bool block = !inlineRoles.contains(axGet<QString>(ax, *object, u"AXRole"_s).value_or(QString()));
            const QString inner = wholeText(ax, *object, depth + 1);
            if (block && !whole.isEmpty() && !whole.endsWith(u'\n'))
                whole += u'\n';
            whole += inner;
            if (block && i + 1 < text->size())
                whole += u'\n';
        }
        return whole;
    }
    QStringList parts;
    for (const AXElement& child :
         axGet<std::vector<AXElement>>(ax, element, u"AXChildren"_s).value_or(std::vector<AXElement>{}))
        parts << wholeText(ax, child, depth + 1);
    parts.removeAll(QString());
    return parts.join(u'\n');
}

std::optional<AXElement> find(Accessibility& ax, const AXElement& root, const std::function<bool(const AXElement&)>& match)
{
    constexpr int kMaxVisited = 5000;
    std::deque<AXElement> pending{root};
    for (int visited = 0; !pending.empty() && visited < kMaxVisited; ++visited) {
        const AXElement element = pending.front();
        pending.pop_front();
        if (match(element))
            return element;
        for (const AXElement& child :
             axGet<std::vector<AXElement>>(ax, element, u"AXChildren"_s).value_or(std::vector<AXElement>{}))
            pending.push_back(child);
    }
    return std::nullopt;
}

} // namespace

ProgramGroup::ProgramGroup(const QString& program, const QStringList& arguments, const QStringList& environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    process_.setProcessEnvironment(env);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.setChildProcessModifier([] { ::setsid(); });
    process_.start(program, arguments);
    started_ = process_.waitForStarted(5000);
}

ProgramGroup::~ProgramGroup()
{
    if (!started_)
        return;
    const auto group = static_cast<pid_t>(process_.processId());
    ::kill(-group, SIGTERM);
    spinUntil([&] { return ::kill(-group, 0) != 0; }, 3);
    ::kill(-group, SIGKILL);
    process_.waitForFinished(2000);
}

RealApplication::RealApplication(Kind kind, E2EDesktop& desk) : kind_(kind), desk_(desk) {}

RealApplication::~RealApplication() = default;

const char* RealApplication::name() const
{
    switch (kind_) {
    case Kind::writer: return "LibreOffice Writer";
    case Kind::firefox: return "Firefox ESR";
    // The name French menus give it.
    case Kind::chromium: return "Navigateur Web Chromium";
    case Kind::kwrite: return "KWrite";
    case Kind::mousepad: return "Mousepad";
    }
    return "?";
}

bool RealApplication::available() const
{
    const char* program = kind_ == Kind::writer     ? "soffice"
                          : kind_ == Kind::firefox  ? "firefox-esr"
                          : kind_ == Kind::chromium ? "chromium"
                          : kind_ == Kind::kwrite   ? "kwrite"
                                                    : "mousepad";
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

std::optional<RunningApp> RealApplication::open(const QString& contents, const QString& title)
{
    const QString base = dir_.path();
    const int n = ++opened_;
    switch (kind_) {
    case Kind::writer: {
        file_ = base + u"/%1.fodt"_s.arg(title);
        if (!writeFile(file_, flatDocument(contents)))
            return std::nullopt;
        const QString profile = base + u"/office"_s;
        const QStringList arguments{u"-env:UserInstallation=file://"_s + profile, u"--norestore"_s, u"--nologo"_s,
                                    u"--writer"_s, file_};
        if (!program_) {
            writeFile(profile + u"/user/registrymodifications.xcu"_s, kOfficeSettings);
            program_ = std::make_unique<ProgramGroup>(u"soffice"_s, arguments, QStringList{u"SAL_USE_VCLPLUGIN=gtk3"_s});
        } else {
            // The previous document is saved and closed; the running office opens the next.
            press(desk_, u"ctrl+w"_s);
            runCommand(u"soffice"_s, arguments, {.seconds = 20});
        }
        break;
    }
    case Kind::firefox:
    case Kind::chromium: {
        file_ = base + u"/page-%1.html"_s.arg(n);
        const QString page = u"<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>"_s + title
                             + u"</title></head><body>"_s + contents + u"</body></html>"_s;
        if (!writeFile(file_, page.toUtf8()))
            return std::nullopt;
        const QString url = u"file://"_s + file_;
        if (program_) {
            press(desk_, u"ctrl+l"_s);
            runCommand(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"5"_s, url}, {.seconds = 20});
            press(desk_, u"Return"_s);
            break;
        }
        if (kind_ == Kind::firefox) {
            const QString profile = base + u"/firefox"_s;
            writeFile(profile + u"/user.js"_s, kFirefoxPreferences);
            program_ = std::make_unique<ProgramGroup>(
                u"firefox-esr"_s, QStringList{u"--no-remote"_s, u"--new-instance"_s, u"--profile"_s, profile, url});
        } else {
            QStringList arguments{u"--user-data-dir="_s + base + u"/chromium"_s, u"--no-first-run"_s,
                                  u"--no-default-browser-check"_s, u"--password-store=basic"_s,
                                  u"--disable-background-networking"_s, u"--disable-component-update"_s,
                                  u"--disable-sync"_s};
            if (::geteuid() == 0)
                arguments << u"--no-sandbox"_s;
            program_ = std::make_unique<ProgramGroup>(u"chromium"_s, arguments << url);
        }
        break;
    }
    case Kind::kwrite:
    case Kind::mousepad: {
        file_ = base + u"/%1.txt"_s.arg(title);
        if (!writeFile(file_, contents.toUtf8()))
            return std::nullopt;
        program_.reset();
        if (kind_ == Kind::kwrite) {
            // No swap file: a killed editor would ask about it at the next start.
            writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/kwriterc"_s,
                      "[KTextEditor Document]\nSwap File Mode=0\n");
            program_ = std::make_unique<ProgramGroup>(u"kwrite"_s, QStringList{file_},
                                                      QStringList{u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"_s});
        } else {
            program_ = std::make_unique<ProgramGroup>(u"mousepad"_s, QStringList{u"--disable-server"_s, file_});
        }
        break;
    }
    }
    if (!program_->started() || !waitForDocument(title))
        return std::nullopt;
    return desk_.desktop().workspace.frontmostApplication();
}

bool RealApplication::waitForDocument(const QString& title)
{
    const double seconds = kind_ == Kind::writer ? 40 : 25;
    const bool ready = spinUntil(
        [&] {
            if (!windowTitle().contains(title))
                return false;
            const auto doc = document();
            if (!doc)
                return false;
            if (kind_ == Kind::writer)
                return !axGet<std::vector<AXElement>>(desk_.desktop().accessibility, *doc, u"AXChildren"_s)
                            .value_or(std::vector<AXElement>{})
                            .empty();
            return true;
        },
        seconds);
    // Let the window settle its first focus changes and the page its layout.
    spinFor(kind_ == Kind::firefox || kind_ == Kind::chromium ? 0.8 : 0.4);
    return ready;
}

std::optional<AXElement> RealApplication::document()
{
    Accessibility& ax = desk_.desktop().accessibility;
    const auto front = desk_.desktop().workspace.frontmostApplication();
    if (!front)
        return std::nullopt;
    const auto window = axGet<AXElement>(ax, ax.application(front->pid), u"AXFocusedWindow"_s);
    if (!window)
        return std::nullopt;
    return find(ax, *window, [&](const AXElement& element) {
        const QString role = axGet<QString>(ax, element, u"AXRole"_s).value_or(QString());
        if (kind_ == Kind::writer)
            return role == u"AXTextArea"_s && axGet<std::vector<AXElement>>(ax, element, u"AXChildren"_s).has_value()
                   && !axGet<QString>(ax, element, u"AXValue"_s).has_value();
        if (kind_ == Kind::firefox || kind_ == Kind::chromium)
            return role == u"document web"_s && axGet<bool>(ax, element, u"AXShowing"_s).value_or(false);
        return role == u"AXTextArea"_s && axGet<bool>(ax, element, u"AXEditable"_s).value_or(false)
               && axGet<bool>(ax, element, u"AXShowing"_s).value_or(false);
    });
}

std::optional<QString> RealApplication::documentText()
{
    const auto doc = document();
    if (!doc)
        return std::nullopt;
    Accessibility& ax = desk_.desktop().accessibility;
    if (kind_ == Kind::writer) {
        QStringList paragraphs;
        for (const AXElement& paragraph :
             axGet<std::vector<AXElement>>(ax, *doc, u"AXChildren"_s).value_or(std::vector<AXElement>{}))
            paragraphs << axGet<QString>(ax, paragraph, u"AXValue"_s).value_or(QString());
        return paragraphs.join(u'\n');
    }
    return wholeText(ax, *doc);
}

std::optional<QString> RealApplication::savedText()
{
    if (kind_ == Kind::firefox || kind_ == Kind::chromium)
        return std::nullopt;
    const QDateTime before = QFileInfo(file_).lastModified();
    press(desk_, u"ctrl+s"_s);
    spinUntil([&] { return QFileInfo(file_).lastModified() != before; }, 10);
    spinFor(0.3);
    return readSaved();
}

std::optional<QString> RealApplication::readSaved()
{
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (kind_ == Kind::writer)
        return paragraphsOf(bytes);
    return QString::fromUtf8(bytes);
}

std::optional<QString> RealApplication::fieldValue(const QString& name)
{
    const auto doc = document();
    if (!doc)
        return std::nullopt;
    Accessibility& ax = desk_.desktop().accessibility;
    const auto field = find(ax, *doc, [&](const AXElement& element) {
        return axGet<QString>(ax, element, u"AXRole"_s) == u"AXTextField"_s
               && axGet<QString>(ax, element, u"AXTitle"_s) == name;
    });
    return field ? axGet<QString>(ax, *field, u"AXValue"_s) : std::nullopt;
}

} // namespace tarvane::e2e
