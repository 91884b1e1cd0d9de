#include "qmltestsetup.h"

#include "system/hostseam.h"
#include "tagdatabase.h"
#include "testenv.h"
#include "zkcomponents.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <cstdio>

namespace {

// The fixture application whose tables fill the plain tag store.
constexpr const char* FixtureApplication = "controlapp";

QStringList recordedWarnings;

} // namespace

Screenshots::Screenshots(QString testName, QObject* parent)
    : QObject(parent)
    , testName(std::move(testName))
{
}

QString Screenshots::path(const QString& name) const
{
    const QString base = TestEnv::binaryDir();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int width = screen ? screen->size().width() : 0;
    return QStringLiteral("%1/Testing/screenshots/%2/%3-%4.png")
        .arg(base, testName, name)
        .arg(width);
}

QString Screenshots::save(QQuickItem* item, const QString& name)
{
    if (!item || !item->window()) {
        qWarning() << "Screenshots::save: no item in a window for" << name;
        return QString();
    }
    QQuickWindow* window = item->window();
    const QImage whole = window->grabWindow();
    const qreal ratio = window->effectiveDevicePixelRatio();
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRect area = QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect();
    const QImage picture = whole.copy(area.intersected(whole.rect()));
    const QString file = path(name);
    if (picture.isNull() || !QDir().mkpath(QFileInfo(file).absolutePath()) || !picture.save(file)) {
        qWarning() << "Screenshots::save: could not save" << file;
        return QString();
    }
    qInfo().noquote() << "Screenshot:" << file;
    return file;
}

TestTags::TestTags(QObject* parent)
    : QObject(parent)
{
}

void TestTags::setStore(TagDatabase* newStore)
{
    store = newStore;
}

QObject* TestTags::add(const QString& name, const QVariantMap& settings)
{
    if (!store || name.isEmpty())
        return nullptr;
    Tag* tag = store->get(name);
    if (!tag) {
        tag = new Tag(name, store);
        store->append(tag);
    }
    const auto number = [&settings](const char* key, float fallback) {
        return settings.contains(QLatin1String(key)) ? settings.value(QLatin1String(key)).toFloat()
                                                     : fallback;
    };
    tag->setLabel(settings.value(QStringLiteral("label"), tag->getLabel()).toString());
    tag->setUnitLabel(settings.value(QStringLiteral("unit"), tag->getUnitLabel()).toString());
    tag->setMinimumValue(number("min", tag->getMinimumValue()));
    tag->setMaximumValue(number("max", tag->getMaximumValue()));
    tag->setMinimumAlarmValue(number("lowAlarm", tag->getMinimumAlarmValue()));
    tag->setMinimumWarningValue(number("lowWarning", tag->getMinimumWarningValue()));
    tag->setMaximumWarningValue(number("highWarning", tag->getMaximumWarningValue()));
    tag->setMaximumAlarmValue(number("highAlarm", tag->getMaximumAlarmValue()));
    if (settings.contains(QStringLiteral("value")))
        tag->setValue(settings.value(QStringLiteral("value")));
    return tag;
}

void TestLog::expectDebug(const QString& message)
{
    QTest::ignoreMessage(QtDebugMsg, message.toUtf8().constData());
}

void TestLog::expectError(const QString& message)
{
    QTest::ignoreMessage(QtCriticalMsg, message.toUtf8().constData());
}

void TestLog::expectErrorMatching(const QString& pattern)
{
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(pattern));
}

QmlTestSetup::QmlTestSetup(QString testName, QObject* parent)
    : QObject(parent)
    , testName(std::move(testName))
{
}

int QmlTestSetup::run(int argc, char** argv, const char* sourceDir)
{
    const int result
        = quick_test_main_with_setup(argc, argv, testName.toUtf8().constData(), sourceDir, this);
    const QStringList warnings = qmlWarnings();
    if (warnings.isEmpty())
        return result;
    std::fprintf(stderr, "FAIL: %d QML warning(s) in this run:\n", int(warnings.size()));
    for (const QString& warning : warnings)
        std::fprintf(stderr, "  %s\n", qPrintable(warning));
    return result ? result : 1;
}

QStringList QmlTestSetup::qmlWarnings()
{
    return recordedWarnings;
}

void QmlTestSetup::applicationAvailable()
{
    ZKComponents::registerTypes();
    ZKComponents::addFonts();
    QFont font;
    font.setFamily(QLatin1String(ZKComponents::FontFamily));
    QGuiApplication::setFont(font);
    screenshots = new Screenshots(testName, this);
    testTags = new TestTags(this);
    testLog = new TestLog(this);
}

void QmlTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    // Every warning the engine reports (and still prints) is recorded. QtTest
    // installs its own message handler only once the first test case runs, and
    // hands no message on, so a message handler of ours would see nothing.
    connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            recordedWarnings.append(warning.toString());
    });
    engine->rootContext()->setContextProperty(QStringLiteral("screenshots"), screenshots);
    if (!prepareEngine(engine))
        qCritical("QmlTestSetup: the test's context properties could not be set up");
    testTags->setStore(qobject_cast<TagDatabase*>(
        engine->rootContext()->contextProperty(QStringLiteral("tags")).value<QObject*>()));
    engine->rootContext()->setContextProperty(QStringLiteral("testTags"), testTags);
    engine->rootContext()->setContextProperty(QStringLiteral("testLog"), testLog);
}

void QmlTestSetup::cleanupTestCase()
{
    const QStringList warnings = qmlWarnings();
    for (const QString& warning : warnings)
        qCritical().noquote() << "QML warning fails this run:" << warning;
}

bool QmlTestSetup::prepareEngine(QQmlEngine* engine)
{
    if (!plainTags) {
        const QString applications = TestEnv::installFixture();
        if (applications.isEmpty())
            return false;
        HostSeam::setProgramDirectory(applications + QLatin1Char('/')
                                      + QLatin1String(FixtureApplication));
        plainTags = new TagDatabase(this);
        plainTags->prePopulate();
    }
    engine->rootContext()->setContextProperty(QStringLiteral("tags"), plainTags);
    return true;
}
