#include "AppFixture.h"
#include "WidgetApplication.h"

#include "model/Log.h"
#include "popup/PopupController.h"
#include "model/Prefs.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>

namespace tarvane::testing {

namespace {
// One for the whole test program.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new WidgetApplication);
} // namespace

void AppFixture::SetUp()
{
    ASSERT_TRUE(home_.isValid());
    previousDataHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home_.path().toUtf8());
    store_ = std::make_shared<MemorySettingsStore>();
    Prefs::useStore(store_);
}

void AppFixture::TearDown()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("toast"))
            delete widget;
    }
    if (delegate_)
        delegate_->popup().close();
    delegate_.reset();
    settle();
    Log::flush();
    Prefs::useStore(nullptr);
    qputenv("XDG_DATA_HOME", previousDataHome_);
}

AppDelegate& AppFixture::launch()
{
    PopupServices services;
    services.makeRunner = [runs = runs_] { return std::make_unique<RecordingRunner>(runs); };
    services.paste = [](const QString&, const Capture&, bool, Insert::Completion) {};
    services.notify = [](const QString&, const QString&, double) {};
    delegate_.reset();
    delegate_.emplace(sim_.desktop(), focus_, services);
    delegate_->applicationDidFinishLaunching();
    return *delegate_;
}

void AppFixture::settle()
{
    for (int round = 0; round < 3; ++round) {
        sim_.queue().runPending();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QStringList AppFixture::logMessages()
{
    Log::flush();
    QFile file(supportFile(QStringLiteral("debug.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList messages;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        messages << line.section(QStringLiteral("  "), 1);
    return messages;
}

QStringList AppFixture::visibleNotices()
{
    QStringList texts;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() != QStringLiteral("toast") || !widget->isVisible())
            continue;
        for (const QLabel* label : widget->findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                texts << label->text();
        }
    }
    return texts;
}

QStringList AppFixture::menuTitles() const
{
    QStringList titles;
    for (const QAction* action : delegate_->statusMenu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return titles;
}

QAction* AppFixture::menuItem(const QString& title) const
{
    for (QAction* action : delegate_->statusMenu()->actions()) {
        if (action->text() == title)
            return action;
    }
    ADD_FAILURE() << "no menu item " << title.toStdString();
    return nullptr;
}

QList<QAction*> AppFixture::registreItems() const
{
    QAction* item = menuItem(QStringLiteral("Registre par défaut"));
    if (!item || !item->menu<QMenu*>()) {
        ADD_FAILURE() << "no register submenu";
        return {};
    }
    return item->menu<QMenu*>()->actions();
}

QString AppFixture::supportFile(const QString& name) const
{
    return home_.path() + QStringLiteral("/Tarvane/") + name;
}

} // namespace tarvane::testing
