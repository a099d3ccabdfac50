#pragma once

#include "PopupModelFixture.h"
#include "WidgetApplication.h"
#include "popup/PopupView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace tarvane::testing {

// One application object for every file of the program.
inline const auto* const kPopupViewApplication = ::testing::AddGlobalTestEnvironment(new WidgetApplication);

// A popup model with its view in a window of its own; closing only counts,
// so the view never outlives its model.
class PopupViewFixture : public PopupModelFixture {
public:
    PopupView& show(const QList<Action>& list = Action::defaults(), bool express = false,
                    std::optional<Capture> capture = std::nullopt)
    {
        open(list, express, capture);
        model->setOnClose([this] { ++closes; });
        window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        view = new PopupView(*model, window.get());
        layout->addWidget(view);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *view;
    }

    ~PopupViewFixture() override { window.reset(); }

    // Sends one press where the keyboard is; true when something took it.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QPointer<QWidget> target = QApplication::focusWidget();
        if (!target)
            target = view;
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &event);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        if (target)
            QApplication::sendEvent(target, &release);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return event.isAccepted();
    }

    template <typename T>
    T* child(const QString& name) const
    {
        return view->findChild<T*>(name);
    }

    std::unique_ptr<QWidget> window;
    PopupView* view = nullptr;
};

} // namespace tarvane::testing
