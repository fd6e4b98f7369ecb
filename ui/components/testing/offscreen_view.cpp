#include "ui/components/testing/offscreen_view.h"

#include <QtQuickTest/quicktest.h>
#include <gtest/gtest.h>
#include <qcoro/qcoroqml.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlError>
#include <QTest>

namespace quillborn::ui::testing {

namespace {

// The view whose test is running; Qt's message handler is process-wide.
OffscreenView* current = nullptr;

}  // namespace

QString screenshotFolder() {
    const QByteArray configured = qgetenv("QUILLBORN_SCREENSHOT_DIR");
    return configured.isEmpty() ? QDir::current().filePath(QStringLiteral("screenshots"))
                                : QString::fromLocal8Bit(configured);
}

QQuickItem* findItemWhere(QQuickItem* from, const std::function<bool(QQuickItem*)>& match) {
    // Iterative, breadth first: screens can nest deeply.
    QList<QQuickItem*> pending{from};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (match(item)) {
            return item;
        }
        pending.append(item->childItems());
        // Items a control keeps as its parts (contentItem, background) are
        // its QObject children before they are laid out as visual children.
        for (QQuickItem* child : item->findChildren<QQuickItem*>(Qt::FindDirectChildrenOnly)) {
            if (!pending.contains(child) && child->parentItem() != item) {
                pending.append(child);
            }
        }
    }
    return nullptr;
}

QStringList repeatersInLayouts(QQuickItem* from) {
    // "ColumnLayout", "HistoryCard 'historyCard'": the type as QML names it
    // (no engine suffix, no C++ prefix), and the object name.
    const auto describe = [](const QQuickItem* item) {
        QString type = QString::fromLatin1(item->metaObject()->className());
        type.truncate(type.indexOf(QLatin1String("_QML")) < 0 ? type.size() : type.indexOf(QLatin1String("_QML")));
        if (type.startsWith(QLatin1String("QQuick"))) {
            type.remove(0, 6);
        }
        return item->objectName().isEmpty() ? type : QStringLiteral("%1 '%2'").arg(type, item->objectName());
    };
    // The nearest item around that a reader finds in the QML: a named one
    // or a type of our own.
    const auto landmark = [](QQuickItem* item) {
        while (item && item->objectName().isEmpty() && !QByteArray(item->metaObject()->className()).contains("_QML")) {
            item = item->parentItem();
        }
        return item;
    };
    QStringList found;
    findItemWhere(from, [&](QQuickItem* item) {
        QQuickItem* layout = item->parentItem();
        if (item->inherits("QQuickRepeater") && layout && layout->inherits("QQuickLayout")) {
            QQuickItem* around = landmark(layout->parentItem());
            found.append(around ? describe(layout) + QStringLiteral(" in ") + describe(around) : describe(layout));
        }
        return false;
    });
    return found;
}

QQuickItem* findItemNamed(QQuickItem* from, const QString& objectName) {
    return findItemWhere(from, [&](QQuickItem* item) { return item->objectName() == objectName; });
}

QQuickItem* findTreeRowCheck(QQuickItem* from, const QString& name) {
    QQuickItem* label = findItemWhere(from, [&](QQuickItem* item) {
        return item->objectName() == QLatin1String("treeRowName") && item->isVisible()
               && item->property("text").toString() == name;
    });
    return label ? findItemNamed(label->parentItem(), QStringLiteral("treeRowCheck")) : nullptr;
}

void clickItem(QQuickWindow* window, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Our own log lines (a command that failed as the test meant it to) are
    // the program speaking, not the screen: they pass through.
    const bool ours = context.category && qstrncmp(context.category, "se.quillborn.", 13) == 0;
    // The offscreen platform says so when a window (a widget dialog) asks it
    // for what only a real display does: a limit of the test's platform, not
    // a fault of the screen.
    const bool platformLimit = message.startsWith(QLatin1String("This plugin does not support"));
    if (current && !ours && !platformLimit && type != QtDebugMsg && type != QtInfoMsg) {
        const QString category = QString::fromLatin1(context.category ? context.category : "default");
        current->record(category + QStringLiteral(": ") + message);
        return;
    }
    // With views inside views, the handler before the outermost one prints.
    const OffscreenView* view = current;
    while (view && view->previousHandler_ == recordMessage) {
        view = view->outer_;
    }
    if (view && view->previousHandler_) {
        view->previousHandler_(type, context, message);
    }
}

OffscreenView::OffscreenView() : engine_(std::make_unique<QQmlEngine>()) {
    static const bool qcoroTypes = [] {
        QCoro::Qml::registerTypes();
        return true;
    }();
    Q_UNUSED(qcoroTypes);

    // Binding errors and type errors arrive here instead of on stderr.
    engine_->setOutputWarningsToStandardError(false);
    QObject::connect(engine_.get(), &QQmlEngine::warnings, [this](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors) {
            record(error.toString());
        }
    });
    returnKeys_.install();
    outer_ = current;
    current = this;
    previousHandler_ = qInstallMessageHandler(recordMessage);
}

OffscreenView::~OffscreenView() {
    root_.reset();
    ownWindow_.reset();
    engine_.reset();
    qInstallMessageHandler(previousHandler_);
    current = outer_;
    for (const QString& warning : std::as_const(warnings_)) {
        ADD_FAILURE() << "QML warning: " << warning.toStdString();
    }
}

void OffscreenView::record(const QString& warning) {
    warnings_.append(warning);
}

QStringList OffscreenView::takeWarnings() {
    return std::exchange(warnings_, {});
}

QObject* OffscreenView::load(const QString& uri, const QString& typeName, const QVariantMap& properties) {
    return loadInline(QStringLiteral("import %1\n%2 {}\n").arg(uri, typeName).toUtf8(), properties);
}

QObject* OffscreenView::loadInline(const QByteArray& qml, const QVariantMap& properties) {
    QQmlComponent component(engine_.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/offscreen_view_test.qml")));
    if (component.isError()) {
        for (const QQmlError& error : component.errors()) {
            ADD_FAILURE() << "QML component: " << error.toString().toStdString();
        }
        return nullptr;
    }
    root_.reset(component.createWithInitialProperties(properties));
    if (!root_) {
        for (const QQmlError& error : component.errors()) {
            ADD_FAILURE() << "QML component: " << error.toString().toStdString();
        }
        return nullptr;
    }
    return show(root_.get()) ? root_.get() : nullptr;
}

bool OffscreenView::show(QObject* root) {
    if (auto* window = qobject_cast<QQuickWindow*>(root)) {
        window_ = window;
    } else if (auto* item = qobject_cast<QQuickItem*>(root)) {
        ownWindow_ = std::make_unique<QQuickWindow>();
        window_ = ownWindow_.get();
        item->setParentItem(window_->contentItem());
        const int width = qCeil(item->width() > 0 ? item->width() : item->implicitWidth());
        const int height = qCeil(item->height() > 0 ? item->height() : item->implicitHeight());
        window_->resize(qMax(width, 1), qMax(height, 1));
        item->setSize(window_->size());
    } else {
        ADD_FAILURE() << "the component's root is neither an Item nor a Window";
        return false;
    }
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_)) {
        ADD_FAILURE() << "the offscreen window was never exposed";
        return false;
    }
    settle();
    return true;
}

void OffscreenView::settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // Polishing lays out what changed (layouts, text metrics) before a test
    // reads geometry or clicks; it needs no time to pass, only the event loop.
    if (window_ && QQuickTest::qIsPolishScheduled(window_) && !QQuickTest::qWaitForPolish(window_)) {
        ADD_FAILURE() << "the window was never laid out";
    }
    // Each place once, reported with the warnings when the view goes.
    if (window_) {
        for (const QString& place : repeatersInLayouts(window_->contentItem())) {
            if (!reportedRepeaters_.contains(place)) {
                reportedRepeaters_.append(place);
                record(QStringLiteral("a Repeater straight in %1").arg(place));
            }
        }
    }
}

QQuickItem* OffscreenView::item(const QString& objectName) const {
    QQuickItem* found = window_ ? findItemNamed(window_->contentItem(), objectName) : nullptr;
    if (!found) {
        ADD_FAILURE() << "no item named " << objectName.toStdString();
    }
    return found;
}

void OffscreenView::click(const QString& objectName) {
    QQuickItem* target = item(objectName);
    if (!target) {
        return;
    }
    clickItem(window_, target);
    settle();
}

void OffscreenView::pressKey(const QString& objectName, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QQuickItem* target = item(objectName);
    if (!target) {
        return;
    }
    target->forceActiveFocus(Qt::OtherFocusReason);
    QTest::keyClick(window_, key, modifiers);
    settle();
}

QString OffscreenView::screenshot(const QString& name) {
    if (!window_) {
        ADD_FAILURE() << "no window to take a screenshot of";
        return {};
    }
    settle();
    const QImage image = window_->grabWindow();
    const QString folder = screenshotFolder();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (image.isNull() || !image.save(path, "PNG")) {
        ADD_FAILURE() << "could not save the screenshot " << path.toStdString();
        return {};
    }
    return path;
}

}  // namespace quillborn::ui::testing
